#pragma once

#include "core/AssignmentMap.h"
#include "storage/FileOps.h"

#include <string>

namespace quorvane {

// A preset file: sections "Button0" to "Button14", one per slot, each with the keys "Active",
// "Channel", "Par1", "Par2" and "Message". Values are read by the INI integer rule and cut to
// their low 8 bits; the status byte is never stored, it is derived after each slot is read.
// A slot with a release value has the key "Release" too, 0 to 127; it is absent otherwise, so
// a preset without release values stays as older versions wrote it.

// The assignments the file holds: every field of every slot, a missing or unreadable value
// taking its default (off, 0), every status derived. Never fails.
AssignmentMap LoadPreset(const std::string& path, const FileOps& files);

// Writes the 75 entries of the map, and a "Release" where a slot has a release value, to the file
// in one update; a "Release" of a slot without one is removed, other sections and keys of an
// existing file stay. Throws IniWriteError and then leaves the file as it was.
void SavePreset(const std::string& path, const AssignmentMap& assignments, const FileOps& files);

// The caption that names the current preset: AppName, AppVersion, " (", the file name without
// directory and last extension, ")".
std::string PresetCaption(const std::string& presetPath);

} // namespace quorvane
