#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class MidiPort;
class NamedOutput;
struct Settings;

// The start-up's choice of MIDI output, the same with a window and without: the device named by
// --device (`deviceName`) or the settings' midi_device_name among the listed `devices`, else the
// settings' number (NamedOutput then waits for the name), opened on the port. True once it is
// open; on false the port's Device() is the one that failed, for the message.
bool OpenStartDevice(MidiPort& midi, NamedOutput& named, const Settings& settings,
                     const std::optional<std::string>& deviceName,
                     const std::vector<std::string>& devices);

} // namespace quorvane
