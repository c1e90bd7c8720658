#pragma once

#include "core/CapturePeriod.h"
#include "core/HoldTime.h"
#include "core/MidiSystem.h"
#include "storage/FileOps.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

// Where "quorvane.ini" and the default preset "default.qv" live.
struct SettingsLocation {
    std::string directory; // with trailing '/'
    std::string IniPath() const;
    std::string DefaultPresetPath() const;
};

// The executable's directory when it already holds "quorvane.ini" or can be written (a
// portable install); otherwise userConfigDir, so an installed program still keeps its
// settings. Both directories are taken with or without a trailing '/'.
SettingsLocation ResolveSettingsLocation(const std::string& exeDir,
                                         const std::string& userConfigDir, const FileOps& files);

// $XDG_CONFIG_HOME (when absolute) or ~/.config, followed by "quorvane/".
std::string UserConfigDir();

// What the settings file carries from one run to the next.
struct Settings {
    std::int16_t midiDevice = 0;      // "midi_device": the low 16 bits of the value, signed
    std::string presetPath;           // "preset_path"
    std::int32_t left = 320;          // "left": the main window's left edge
    std::int32_t top = 200;           // "top"
    std::int32_t pollingPeriodMs = 0; // "joy_period": read, never written
    // "hold_time": how long a long press waits, kept within HoldTime's bounds; read, never
    // written.
    std::int32_t holdTimeMs = static_cast<std::int32_t>(HoldTime::kDefault.count());
};

// Reads section "Quorvane"; missing or bad values take their defaults. The polling period's is
// the default of `capture`, the period rule of the capture the pedalboard will get, or 0 when
// nothing could be read of the pedalboard. Never fails; never creates the file.
Settings LoadSettings(const SettingsLocation& where, const FileOps& files,
                      const std::optional<CapturePeriod>& capture);

// "midi_system": the MIDI system the user fixed by hand in section "Quorvane". Read before the
// MIDI output joins anything, and never written: a file without it stays without (auto), and
// what the user wrote stays as written.
struct MidiSystemSetting {
    MidiSystem system = MidiSystem::Auto; // Auto also when the key is missing, empty or unknown
    std::string unknown;                  // a value that names no system, as written
};
MidiSystemSetting LoadMidiSystem(const SettingsLocation& where, const FileOps& files);

// Writes "version", "midi_device", "preset_path", "Left", "Top" in that order, in one update,
// creating the directory if needed. "joy_period", "hold_time", "midi_system" and everything else in
// the file stay as they are. Throws IniWriteError and then leaves the file as it was, also when the
// user may not write the file.
void SaveSettings(const SettingsLocation& where, const FileOps& files, std::int16_t midiDevice,
                  const std::string& presetPath, std::int32_t left, std::int32_t top);

} // namespace quorvane
