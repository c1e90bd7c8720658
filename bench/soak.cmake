# Long pedal activity through a virtual pedalboard into a real JACK client.
# Run: bench/soak.sh [minutes] (starts its own JACK server).
if(TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp)
    target_link_libraries(quorvane_soak PRIVATE quorvane_devices quorvane_jack_receiver
        quorvane_test_support SDL2::SDL2 Qt6::Core)
    quorvane_warnings(quorvane_soak)
    # Three seconds of it in the test command: any mismatch fails.
    quorvane_jack_bench_test(bench_soak soak 120
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/soak.sh 0.05 ${PROJECT_BINARY_DIR})

    # Where the JACK output puts timed messages against their due frames, at periods of 64 and
    # 1024 frames. Run: bench/midi_placement.sh [BUILD_DIR] [MESSAGES] [PERIOD] (starts its own
    # JACK servers).
    add_executable(quorvane_midi_placement ${CMAKE_CURRENT_LIST_DIR}/midi_placement.cpp)
    target_link_libraries(quorvane_midi_placement PRIVATE quorvane_devices quorvane_jack_receiver
        quorvane_test_support Qt6::Core)
    quorvane_warnings(quorvane_midi_placement)
    # 100 messages per run in the test command: a lost or wrong message fails it; one the server
    # lost in a cycle the receiver missed or could not read whole (an xrun) is told, not counted.
    quorvane_jack_bench_test(bench_midi_placement placement 120
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/midi_placement.sh ${PROJECT_BINARY_DIR} 100)
endif()

# The route under faults, through the built program (run: bench/fault_soak.sh): the pedalboard
# unplugged and back, the synth and the JACK server restarted.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_fault_soak ${CMAKE_CURRENT_LIST_DIR}/fault_soak.cpp)
    target_include_directories(quorvane_fault_soak PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_fault_soak PRIVATE quorvane_test_support quorvane_jack_receiver)
    quorvane_warnings(quorvane_fault_soak)
    add_dependencies(quorvane_fault_soak quorvane quorvane_test_pedalboard)
    # One round of each fault in the test command: a lost, doubled or late press fails it.
    quorvane_jack_bench_test(bench_fault_soak faults 300 ALONE
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/fault_soak.sh ${PROJECT_BINARY_DIR} 1 4)

    # The program's exit after its JACK server was stopped under it (run: bench/exit_time.sh).
    add_executable(quorvane_exit_time ${CMAKE_CURRENT_LIST_DIR}/exit_time.cpp)
    target_include_directories(quorvane_exit_time PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_exit_time PRIVATE quorvane_test_support quorvane_jack_receiver)
    quorvane_warnings(quorvane_exit_time)
    add_dependencies(quorvane_exit_time quorvane quorvane_test_pedalboard)
    # Four tries in the test command: an exit that takes longer than 3 s, or not cleanly, fails.
    quorvane_jack_bench_test(bench_exit_time exit 300 ALONE
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/exit_time.sh ${PROJECT_BINARY_DIR} 4)
    if(QUORVANE_TEST_PIPEWIRE)
        add_test(NAME bench_fault_soak_pipewire
                 COMMAND ${CMAKE_CURRENT_LIST_DIR}/fault_soak.sh --pipewire ${PROJECT_BINARY_DIR} 1 4)
        set_tests_properties(bench_fault_soak_pipewire PROPERTIES
            LABELS "bench;pipewire" TIMEOUT 300 RUN_SERIAL TRUE)
    endif()
endif()
