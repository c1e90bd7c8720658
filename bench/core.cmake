add_executable(core_bench ${CMAKE_CURRENT_LIST_DIR}/core_bench.cpp)
target_link_libraries(core_bench PRIVATE quorvane_core benchmark::benchmark_main)
quorvane_warnings(core_bench)
