# The time from a pedal press to the bytes at a JACK client, through the program with its main
# window. Starts its own JACK server (tests/jack's script), so it needs the test tree.
if(TARGET quorvane_app AND TARGET quorvane_jack_receiver)
    add_executable(pedal_to_wire_bench ${CMAKE_CURRENT_LIST_DIR}/pedal_to_wire.cpp)
    target_include_directories(pedal_to_wire_bench PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(pedal_to_wire_bench PRIVATE quorvane_app quorvane_jack_receiver
        quorvane_bench_run SDL2::SDL2)
    target_compile_definitions(pedal_to_wire_bench PRIVATE
        QUORVANE_JACKD_START="${QUORVANE_JACKD_START}" QUORVANE_JACKD_STOP="${QUORVANE_JACKD_STOP}")
    quorvane_warnings(pedal_to_wire_bench)

    # The short form in the test command, on a JACK server of its own: a lost or wrong message
    # fails it. No timing is checked. PROCESSORS 2 keeps it alone on a two-core machine.
    add_test(NAME bench_pedal_to_wire COMMAND pedal_to_wire_bench --short)
    # RESOURCE_LOCK jackd: no other JACK server starts or stops meanwhile (tests/jack says why).
    set_tests_properties(bench_pedal_to_wire PROPERTIES LABELS bench TIMEOUT 180 PROCESSORS 2
        RESOURCE_LOCK jackd
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QUORVANE_BENCH_JACK_SERVER=${QUORVANE_JACK_TEST_SERVER}-latency")
endif()
