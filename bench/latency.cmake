# The time from a pedal press to the bytes at a JACK client, through the program with its main
# window. Starts its own JACK server (the test tree's support), so it needs the test tree.
if(TARGET quorvane_app AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(pedal_to_wire_bench ${CMAKE_CURRENT_LIST_DIR}/pedal_to_wire.cpp)
    target_include_directories(pedal_to_wire_bench PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(pedal_to_wire_bench PRIVATE quorvane_app quorvane_jack_receiver
        quorvane_test_support quorvane_bench_run SDL2::SDL2)
    quorvane_warnings(pedal_to_wire_bench)

    # The short form in the test command: 100 presses per period.
    quorvane_jack_bench_test(bench_pedal_to_wire latency 180 COMMAND pedal_to_wire_bench --short
        ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endif()
