#pragma once

#include "devices/SdlJoystickBackend.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quorvane {

// The listing of --list-devices: the MIDI output devices with the number the "midi_device"
// setting takes for each (-1 for the virtual port "Quorvane"), then the joysticks, marking the
// one the pedalboard would be.
std::string DeviceListingText(const std::vector<std::string>& midiOutputs,
                              const std::vector<SdlJoystickBackend::Listed>& joysticks);

// Prints the listing of the devices there are now; returns the exit code. Opens no device and
// needs no display.
int PrintDevices(std::FILE* out);

} // namespace quorvane
