add_executable(storage_bench ${CMAKE_CURRENT_LIST_DIR}/storage_bench.cpp)
target_link_libraries(storage_bench PRIVATE quorvane_storage benchmark::benchmark_main)
quorvane_warnings(storage_bench)
