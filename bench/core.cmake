add_executable(core_bench ${CMAKE_CURRENT_LIST_DIR}/core_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_main.cpp)
target_link_libraries(core_bench PRIVATE quorvane_core quorvane_bench_run)
quorvane_warnings(core_bench)
if(QUORVANE_BUILD_TESTS)
    # Once, briefly, in the test command: a wrong word fails it. No timing is checked.
    add_test(NAME bench_core COMMAND core_bench --benchmark_min_time=0.01)
    set_tests_properties(bench_core PROPERTIES LABELS bench TIMEOUT 120)
endif()
