#pragma once

#include "core/MidiSystem.h"

#include <optional>
#include <string>

namespace quorvane {

// What the command line asks of this run.
struct CommandLine {
    // Print the MIDI output devices and the joysticks, then end; no window, no settings.
    bool listDevices = false;
    // Start hidden in the tray (or minimised where there is none), for starting at login.
    bool minimized = false;
    // Print the diagnostics trail (the quorvane.* logging categories) on stderr.
    bool verbose = false;
    // --midi-system: the MIDI system for this run, over the settings' midi_system; none when
    // not given.
    std::optional<MidiSystem> midiSystem;
    // --device: the MIDI output by its name as --list-devices prints it, over the settings'
    // midi_device and midi_device_name; none when not given.
    std::optional<std::string> device;
    // --headless: the pedals to the MIDI output without a window, a tray icon or a box; Qt's
    // core only, no display needed.
    bool headless = false;
    // --preset: the preset this run plays instead of the settings' preset_path, as an absolute
    // path to a file that exists; none when not given.
    std::optional<std::string> presetPath;
};

// Reads the options by Qt's conventions. -h/--help and -v/--version print and end the process
// with exit code 0; an unknown option, a value of --midi-system that names no system, a
// --preset that names no file, or a word
// that is no option (with the usage line), prints a usage error on stderr and ends it with a
// non-zero code. Qt's own window options (-platform,
// -style ...) pass through to the application object. Needs no display; call it before the
// application object is made.
CommandLine ParseCommandLine(int argc, char** argv);

} // namespace quorvane
