#pragma once

#include "core/AssignmentMap.h"

#include <string>

namespace quorvane {

// What the program works on while it runs: the assignments the pedals play and the window
// edits, and the preset file they belong to.
struct ProgramState {
    AssignmentMap assignments;
    std::string presetPath; // empty until the settings are read
};

} // namespace quorvane
