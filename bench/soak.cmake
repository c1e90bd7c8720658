# Long pedal activity through a virtual pedalboard into a real JACK client.
# Run: bench/soak.sh [minutes] (starts its own JACK server).
add_executable(quorvane_soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp)
target_link_libraries(quorvane_soak PRIVATE quorvane_devices quorvane_jack_receiver SDL2::SDL2 Qt6::Core)
quorvane_warnings(quorvane_soak)

if(QUORVANE_BUILD_TESTS)
    # Three seconds of it in the test command, on a JACK server of its own: any mismatch fails.
    add_test(NAME bench_soak COMMAND ${CMAKE_CURRENT_LIST_DIR}/soak.sh 0.05 ${PROJECT_BINARY_DIR})
    # RESOURCE_LOCK jackd: no other JACK server starts or stops meanwhile (tests/jack says why).
    set_tests_properties(bench_soak PROPERTIES LABELS bench TIMEOUT 120 PROCESSORS 2
        RESOURCE_LOCK jackd
        ENVIRONMENT "QUORVANE_SOAK_SERVER=${QUORVANE_JACK_TEST_SERVER}-soak")
endif()

# Where the JACK output puts timed messages against their due frames, at periods of 64 and 1024
# frames. Run: bench/midi_placement.sh [BUILD_DIR] [MESSAGES] (starts its own JACK servers).
add_executable(quorvane_midi_placement ${CMAKE_CURRENT_LIST_DIR}/midi_placement.cpp)
target_link_libraries(quorvane_midi_placement PRIVATE quorvane_devices quorvane_jack_receiver
    Qt6::Core)
quorvane_warnings(quorvane_midi_placement)

if(QUORVANE_BUILD_TESTS)
    # 100 messages per run in the test command: a lost, wrong or early message fails it.
    add_test(NAME bench_midi_placement
             COMMAND ${CMAKE_CURRENT_LIST_DIR}/midi_placement.sh ${PROJECT_BINARY_DIR} 100)
    # RESOURCE_LOCK jackd: no other JACK server starts or stops meanwhile (tests/jack says why).
    set_tests_properties(bench_midi_placement PROPERTIES LABELS bench TIMEOUT 120 PROCESSORS 2
        RESOURCE_LOCK jackd
        ENVIRONMENT "QUORVANE_PLACEMENT_SERVER=${QUORVANE_JACK_TEST_SERVER}-placement")
endif()

# The route under faults, through the built program (run: bench/fault_soak.sh): the pedalboard
# unplugged and back, the synth and the JACK server restarted.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_fault_soak ${CMAKE_CURRENT_LIST_DIR}/fault_soak.cpp)
    target_include_directories(quorvane_fault_soak PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_fault_soak PRIVATE quorvane_test_support quorvane_jack_receiver)
    quorvane_warnings(quorvane_fault_soak)
    if(QUORVANE_BUILD_TESTS)
        add_dependencies(quorvane_fault_soak quorvane quorvane_test_pedalboard)
        # One round of each fault in the test command: a lost, doubled or late press fails it.
        add_test(NAME bench_fault_soak COMMAND ${CMAKE_CURRENT_LIST_DIR}/fault_soak.sh
            ${PROJECT_BINARY_DIR} 1 4)
        # Alone: it kills its JACK server, which disturbs clients of other servers (tests/jack).
        set_tests_properties(bench_fault_soak PROPERTIES LABELS bench TIMEOUT 300 RUN_SERIAL TRUE
            ENVIRONMENT "QUORVANE_SOAK_SERVER=${QUORVANE_JACK_TEST_SERVER}-faults")
    endif()
endif()
