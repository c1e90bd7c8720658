# Chords, single presses and bouncing switches through the built program (run:
# bench/pedal_timing.sh): a launcher that plays the preloaded pedalboard and receives the
# program's MIDI on a JACK server with the period asked for.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_pedal_timing ${CMAKE_CURRENT_LIST_DIR}/pedal_timing.cpp)
    target_include_directories(quorvane_pedal_timing PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_pedal_timing PRIVATE quorvane_test_support quorvane_jack_receiver)
    quorvane_warnings(quorvane_pedal_timing)

    add_dependencies(quorvane_pedal_timing quorvane quorvane_test_pedalboard)
    # The short form in the test command: a lost, doubled or wrong message fails it.
    quorvane_jack_bench_test(bench_pedal_timing timing 180
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/pedal_timing.sh ${PROJECT_BINARY_DIR} 256
            --chords 10 --presses 20 --bounces 5)

    # A watcher of PipeWire's quantum (and the step-by-step sender of
    # bench/pipewire_latency_proof.sh), a plain libjack client.
    add_executable(quorvane_pipewire_quantum_probe ${CMAKE_CURRENT_LIST_DIR}/pipewire_quantum_probe.cpp)
    target_link_libraries(quorvane_pipewire_quantum_probe PRIVATE PkgConfig::JACK)
    quorvane_warnings(quorvane_pipewire_quantum_probe)
    add_dependencies(quorvane_pedal_timing quorvane_pipewire_quantum_probe)
    # The short form on PipeWire with WirePlumber, the program first: a lost or wrong message
    # fails it.
    if(QUORVANE_TEST_PIPEWIRE)
        add_test(NAME bench_pedal_timing_pipewire
                 COMMAND ${CMAKE_CURRENT_LIST_DIR}/pedal_timing.sh ${PROJECT_BINARY_DIR} 256
                     --pipewire --program-first --chords 5 --presses 20
                     --probe $<TARGET_FILE:quorvane_pipewire_quantum_probe>)
        set_tests_properties(bench_pedal_timing_pipewire PROPERTIES
            LABELS "bench;pipewire" TIMEOUT 300 RUN_SERIAL TRUE)
    endif()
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
