# The program without a screen (--headless) against its window's mode, through the built program
# (run: bench/headless_cost.sh): memory, idle CPU and start-up to the first press accepted.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_headless_cost ${CMAKE_CURRENT_LIST_DIR}/headless_cost.cpp)
    target_include_directories(quorvane_headless_cost PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_headless_cost PRIVATE quorvane_test_support
        quorvane_jack_receiver)
    quorvane_warnings(quorvane_headless_cost)
    add_dependencies(quorvane_headless_cost quorvane quorvane_test_pedalboard)
    # The short form in the test command: one round of each mode, one start of each; a failed
    # start, a lost or wrong message or an unclean end fails it.
    quorvane_jack_bench_test(bench_headless_cost headless 180
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/headless_cost.sh ${PROJECT_BINARY_DIR}
            --rounds 1 --idle-seconds 1 --settle-ms 200 --starts 1)
endif()

# Single presses and chords without a screen (bench/pedal_timing.sh ... --headless), the same
# benchmark as the window's; its short form here, a lost, doubled or wrong message fails it.
if(TARGET quorvane_pedal_timing)
    quorvane_jack_bench_test(bench_pedal_timing_headless timing-headless 180
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/pedal_timing.sh ${PROJECT_BINARY_DIR} 256
            --headless --chords 10 --presses 20 --bounces 5)
endif()
