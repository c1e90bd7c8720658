#pragma once

namespace quorvane {

class MidiPort;
struct Settings;

// The start-up's choice of MIDI output, the same with a window and without: the device the
// settings name, opened on the port. True once it is open; on false the port's Device() is the
// one that failed, for the message.
bool OpenStartDevice(MidiPort& midi, const Settings& settings);

} // namespace quorvane
