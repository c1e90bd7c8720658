#pragma once

#include <functional>
#include <string>

namespace quorvane {

// Full path of the current preset file; empty until the settings are read.
extern std::string PresetPath;

// Bound by the window: select row 0, re-render every slot row, show slot 0.
extern std::function<void()> OnPresetLoaded;

// Bound by the window: the text for its caption and the application title.
extern std::function<void(const std::string& caption)> OnCaption;

// Reads the file's sections "Button0".."Button14" into ButtonMap, every field of every slot
// (missing or unreadable values take their defaults: off, 0), then calls OnPresetLoaded.
// Never fails, touches neither PresetPath nor the caption.
void LoadPreset(const std::string& path);

// Writes the 75 entries of ButtonMap to the file in one update; other sections and keys of an
// existing file stay. Throws IniWriteError and then leaves the file as it was.
void SavePreset(const std::string& path);

// AppName, AppVersion, " (", the file name without directory and last extension, ")".
std::string ComposeCaption(const std::string& presetPath);

// ComposeCaption(PresetPath) to OnCaption.
void UpdateCaption();

} // namespace quorvane
