# Long random pedal activity through a virtual pedalboard into a real JACK client.
# Run: bench/soak.sh [minutes] (starts its own JACK server).
add_executable(quorvane_soak ${CMAKE_CURRENT_LIST_DIR}/soak.cpp)
target_link_libraries(quorvane_soak PRIVATE quorvane_devices quorvane_jack_receiver SDL2::SDL2 Qt6::Core)
quorvane_warnings(quorvane_soak)
