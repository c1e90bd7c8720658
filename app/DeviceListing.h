#pragma once

#include <cstdio>

namespace quorvane {

// Prints the MIDI output devices with the number the "midi_device" setting takes for each
// (-1 for the virtual port "Quorvane"), then the joysticks, marking the one the pedalboard
// would be; returns the exit code. Opens no device and needs no display.
int PrintDevices(std::FILE* out);

} // namespace quorvane
