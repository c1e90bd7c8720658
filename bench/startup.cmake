# Start-up time and phases, idle cost and resident memory of the built program beside a bare
# reference (run: bench/startup.sh): a launcher that watches the X display and receives the
# program's MIDI, the reference program, and a clock of the start-up steps preloaded into both.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
    target_include_directories(quorvane_startup_probe PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_startup_probe PRIVATE quorvane_test_support quorvane_jack_receiver)
    quorvane_warnings(quorvane_startup_probe)

    add_executable(quorvane_reference ${CMAKE_CURRENT_LIST_DIR}/reference.cpp)
    target_link_libraries(quorvane_reference PRIVATE Qt6::Widgets SDL2::SDL2 PkgConfig::JACK)
    quorvane_warnings(quorvane_reference)

    add_library(quorvane_phase_clock MODULE ${CMAKE_CURRENT_LIST_DIR}/phase_clock.cpp)
    target_include_directories(quorvane_phase_clock PRIVATE ${JACK_INCLUDE_DIRS})
    target_link_libraries(quorvane_phase_clock PRIVATE ${CMAKE_DL_LIBS})
    quorvane_warnings(quorvane_phase_clock)

    add_dependencies(quorvane_startup_probe quorvane quorvane_reference quorvane_phase_clock
        quorvane_test_pedalboard)
    # One run of each kind in the test command (1 s idle, 100 presses): a failed start-up, a
    # start-up that leaves the phase table's order or threads, or a lost or wrong press fails it.
    quorvane_jack_bench_test(bench_startup startup 180
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/startup.sh ${PROJECT_BINARY_DIR} 1 100 1 1 200)
endif()

# The program started again and again on PipeWire's JACK under load (run: bench/startup_loop.sh):
# each start must show its window or box within 10 s and end cleanly.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_startup_loop ${CMAKE_CURRENT_LIST_DIR}/startup_loop.cpp)
    target_include_directories(quorvane_startup_loop PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_startup_loop PRIVATE quorvane_test_support quorvane_jack_receiver)
    quorvane_warnings(quorvane_startup_loop)
    add_dependencies(quorvane_startup_loop quorvane quorvane_test_pedalboard)
    # The short form in the test command: each of the four cases once, beside two busy
    # processes, on a PipeWire of its own; a start that fails fails it. The lock keeps it apart
    # from the other PipeWire tests' server.
    if(QUORVANE_TEST_PIPEWIRE)
        add_test(NAME bench_startup_loop
                 COMMAND ${CMAKE_CURRENT_LIST_DIR}/startup_loop.sh ${PROJECT_BINARY_DIR} 4 2)
        set_tests_properties(bench_startup_loop PROPERTIES LABELS "bench;pipewire" TIMEOUT 180
            RESOURCE_LOCK pipewire PROCESSORS 3)
    endif()
endif()
