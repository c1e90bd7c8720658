#pragma once

#include <cstdint>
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
                                         const std::string& userConfigDir);

// $XDG_CONFIG_HOME (when absolute) or ~/.config, followed by "quorvane/".
std::string UserConfigDir();

struct Settings {
    std::int16_t MidiDevice = 0;
    std::string PresetPath;
    std::int32_t Left = 320;
    std::int32_t Top = 200;
    std::int32_t JoyPeriod = 0;
};

// Reads section "Quorvane" (missing or bad values take their defaults; JoyPeriod's is
// 2 * wPeriodMin), sets quorvane::PresetPath and calls UpdateCaption. Never fails; never
// creates the file.
Settings LoadSettings(const SettingsLocation& where, std::uint32_t wPeriodMin);

// Writes "version", "midi_device", "preset_path", "Left", "Top" in that order, in one update,
// creating the directory if needed. "joy_period" and everything else in the file stay as they
// are. Throws IniWriteError and then leaves the file as it was.
void SaveSettings(const SettingsLocation& where, std::int16_t midiDevice,
                  const std::string& presetPath, std::int32_t left, std::int32_t top);

} // namespace quorvane
