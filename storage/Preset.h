#pragma once

#include "core/AssignmentMap.h"
#include "storage/FileOps.h"

#include <string>

namespace quorvane {

// A preset file: sections "Button0" to "Button14", one per slot, each with the keys "Active",
// "Channel", "Par1", "Par2" and "Message". Values are read by the INI integer rule and cut to
// their low 8 bits; the status byte is never stored, it is derived after each slot is read.
// A slot with a release value has the key "Release" too, 0 to 127; it is absent otherwise, so
// a preset without release values stays as older versions wrote it. So are the keys of the
// press modes, each present only where it is set: "Toggle" (1), "Hold" (the button acted as
// when held, 1 to 15 as the slot list numbers them, not the button itself) and "Step" (1 the
// next preset, -1 the previous). A step button is written with "Active" 0, so that a reader
// that knows no steps sees a button that sends nothing; "Step" counts only there. These keys
// are taken whole or not at all: a value missing, out of its range or no number is absent,
// never cut to 8 bits.

// The assignments the file holds: every field of every slot, a missing or unreadable value
// taking its default (off, 0), every status derived. Never fails.
AssignmentMap LoadPreset(const std::string& path, const FileOps& files);

// Writes the 75 entries of the map, and "Release", "Toggle", "Hold" and "Step" where a slot has
// them, to the file in one update; any of these of a slot without it is removed, other sections
// and keys of an existing file stay. Throws IniWriteError and then leaves the file as it was.
void SavePreset(const std::string& path, const AssignmentMap& assignments, const FileOps& files);

// The preset's name: the file name without directory and last extension.
std::string PresetName(const std::string& presetPath);

// The caption that names the current preset: AppName, AppVersion, " (", PresetName, ")".
std::string PresetCaption(const std::string& presetPath);

} // namespace quorvane
