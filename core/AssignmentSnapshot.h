#pragma once

#include "core/AssignmentMap.h"
#include "core/HoldTime.h"

#include <chrono>
#include <cstdint>

namespace quorvane {

// What the press rule needs of the presets, handed over whole: the window edits its own copy,
// and the press rule reads this one, which nobody changes, until the next one replaces it.
struct AssignmentSnapshot {
    AssignmentMap assignments;
    // How long a button with a hold waits ("hold_time").
    std::chrono::milliseconds holdTime = HoldTime::kDefault;
};

// Why a snapshot replaces the one before: an edit in the window, or a preset loaded.
enum class SnapshotChange : std::uint8_t {
    Edit,
    NewPreset,
};

} // namespace quorvane
