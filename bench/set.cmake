# Toggles, preset steps and long presses through the built program (run: bench/set_timing.sh),
# on the stage the pedal timing uses.
if(TARGET quorvane AND TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_set_timing ${CMAKE_CURRENT_LIST_DIR}/set_timing.cpp)
    target_include_directories(quorvane_set_timing PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_set_timing PRIVATE quorvane_test_support quorvane_jack_receiver)
    quorvane_warnings(quorvane_set_timing)

    add_dependencies(quorvane_set_timing quorvane quorvane_test_pedalboard)
    # The short form in the test command: a toggle that does not alternate, a step missed or
    # doubled, or a long press without exactly its two messages fails it.
    quorvane_jack_bench_test(bench_set_timing set 240
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/set_timing.sh ${PROJECT_BINARY_DIR} 256
            --toggles 20 --steps 20 --holds 6 --hold-time 200)
endif()
