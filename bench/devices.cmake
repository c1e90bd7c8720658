# The pedalboard's capture: its idle cost, and the time from a pedal press to the bytes at a JACK
# client. The second starts its own JACK server (tests/jack's script), so it needs the test tree.
if(TARGET quorvane_jack_receiver)
    add_executable(devices_bench
        ${CMAKE_CURRENT_LIST_DIR}/devices_bench_main.cpp
        ${CMAKE_CURRENT_LIST_DIR}/devices_capture_idle.cpp
        ${CMAKE_CURRENT_LIST_DIR}/devices_pedal_to_wire.cpp)
    target_link_libraries(devices_bench PRIVATE quorvane_devices quorvane_core quorvane_jack_receiver
        Qt6::Core SDL2::SDL2 benchmark::benchmark)
    target_compile_definitions(devices_bench PRIVATE
        QUORVANE_JACKD_START="${QUORVANE_JACKD_START}" QUORVANE_JACKD_STOP="${QUORVANE_JACKD_STOP}")
    quorvane_warnings(devices_bench)
endif()
