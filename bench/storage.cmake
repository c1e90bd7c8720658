add_executable(storage_bench ${CMAKE_CURRENT_LIST_DIR}/storage_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_main.cpp)
target_link_libraries(storage_bench PRIVATE quorvane_storage quorvane_bench_run)
quorvane_warnings(storage_bench)
if(QUORVANE_BUILD_TESTS)
    # Once, briefly, in the test command: a preset that does not read back fails it.
    add_test(NAME bench_storage COMMAND storage_bench --benchmark_min_time=0.01)
    set_tests_properties(bench_storage PROPERTIES LABELS bench TIMEOUT 120)
endif()
