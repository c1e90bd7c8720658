# The longest stall of the GUI thread while the JACK output changes device, at 64 and 1024
# frames and with its server stopped. Run: build/bench/quorvane_device_change_stall (starts its
# own JACK server).
if(TARGET quorvane_jack_receiver AND TARGET quorvane_test_support)
    add_executable(quorvane_device_change_stall ${CMAKE_CURRENT_LIST_DIR}/device_change_stall.cpp)
    target_include_directories(quorvane_device_change_stall PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_device_change_stall PRIVATE quorvane_devices
        quorvane_jack_receiver quorvane_test_support Qt6::Core)
    quorvane_warnings(quorvane_device_change_stall)
    # Ten changes a period and one on the stopped server in the test command: a change that
    # does not open, or a message that goes astray, fails it. It stops its server: alone.
    quorvane_jack_bench_test(bench_device_change_stall stall 120 ALONE
        COMMAND quorvane_device_change_stall --short)
endif()

# How far libjack's frame clock runs ahead of its cycle after the JACK server stood still. Run:
# build/bench/quorvane_frame_clock_after_stop (starts its own JACK server).
if(TARGET quorvane_test_support)
    add_executable(quorvane_frame_clock_after_stop ${CMAKE_CURRENT_LIST_DIR}/frame_clock_after_stop.cpp)
    target_link_libraries(quorvane_frame_clock_after_stop PRIVATE quorvane_test_support PkgConfig::JACK)
    quorvane_warnings(quorvane_frame_clock_after_stop)
endif()
