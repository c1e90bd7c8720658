#pragma once

#include "core/AssignmentMap.h"
#include "storage/FileOps.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The set of presets a step button moves through: the preset files in the current preset's
// folder, the regular files (or links to them) whose names end in ".qv" in any letter case,
// not hidden (no leading '.', as the Load dialog hides them), in NaturalLess order.

// Natural order of file names, without regard to ASCII letter case: runs of digits compare by
// their value ("2 verse.qv" before "10 outro.qv"), everything else character by character.
// The names without their last 3 characters (".qv") compare first, so that "intro.qv" comes
// before "intro 2.qv"; names equal so far compare by their bytes, so the order is total.
bool NaturalLess(std::string_view a, std::string_view b);

// The names of the set in the folder of presetPath (the text before its last '/'; the working
// directory when it has none), in order. Empty where the folder cannot be listed; a failure
// other than a missing folder is told to the FileOps' Report.
std::vector<std::string> PresetSetNames(const std::string& presetPath, const FileOps& files);

// The path of the preset one step from presetPath in its set: the next name after its own, or
// the one before, whether or not the file itself is there. None at either end of the set: it
// does not wrap around.
std::optional<std::string> SteppedPreset(const std::string& presetPath, PresetStep step,
                                         const FileOps& files);

} // namespace quorvane
