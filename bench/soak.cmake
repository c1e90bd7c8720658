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
