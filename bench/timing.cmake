# Chords and single presses through the built program (run: bench/pedal_timing.sh): a launcher
# that plays the preloaded pedalboard and receives the program's MIDI on a JACK server with the
# period asked for.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_pedal_timing ${CMAKE_CURRENT_LIST_DIR}/pedal_timing.cpp)
    target_include_directories(quorvane_pedal_timing PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_pedal_timing PRIVATE quorvane_test_support quorvane_jack_receiver)
    quorvane_warnings(quorvane_pedal_timing)

    add_dependencies(quorvane_pedal_timing quorvane quorvane_test_pedalboard)
    # The short form in the test command: a lost, doubled or wrong message fails it.
    quorvane_jack_bench_test(bench_pedal_timing timing 180
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/pedal_timing.sh ${PROJECT_BINARY_DIR} 256
            --chords 10 --presses 20)
endif()

# Releases of a sustain button on a bouncing switch through the built program (run:
# bench/release_timing.sh), on the same stage.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_release_timing ${CMAKE_CURRENT_LIST_DIR}/release_timing.cpp)
    target_include_directories(quorvane_release_timing PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_release_timing PRIVATE quorvane_test_support
        quorvane_jack_receiver)
    quorvane_warnings(quorvane_release_timing)

    add_dependencies(quorvane_release_timing quorvane quorvane_test_pedalboard)
    # The short form in the test command: a try without exactly its press and its release
    # message fails it.
    quorvane_jack_bench_test(bench_release_timing release 180
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/release_timing.sh ${PROJECT_BINARY_DIR} 256
            --releases 20)
endif()
