# Start-up time and resident memory of the real program (run: bench/startup.sh): a launcher that
# watches the X display and receives the program's MIDI, and a stand-in pedalboard preloaded into
# the program.
if(TARGET quorvane AND TARGET quorvane_jack_receiver)
    find_package(X11 REQUIRED)
    add_executable(quorvane_startup_probe ${CMAKE_CURRENT_LIST_DIR}/startup_probe.cpp)
    target_include_directories(quorvane_startup_probe PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(quorvane_startup_probe PRIVATE quorvane_jack_receiver X11::X11)
    quorvane_warnings(quorvane_startup_probe)

    add_library(quorvane_startup_pedalboard MODULE ${CMAKE_CURRENT_LIST_DIR}/startup_pedalboard.cpp)
    target_link_libraries(quorvane_startup_pedalboard PRIVATE SDL2::SDL2 PkgConfig::JACK
        ${CMAKE_DL_LIBS})
    quorvane_warnings(quorvane_startup_pedalboard)
endif()
