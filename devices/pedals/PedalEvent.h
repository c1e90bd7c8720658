#pragma once

#include "core/PedalState.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorvane {

enum class PedalEventKind : std::uint8_t {
    Pressed,  // a pedal went down
    Released, // a pedal went up
};

// One change the capture saw, with the whole state after it (a pedal-state word,
// core/PedalState.h).
struct PedalEvent {
    PedalEventKind kind = PedalEventKind::Pressed;
    std::uint32_t pedalState = 0;
    // The moment the report stands for, on the steady clock: when the state was taken.
    std::chrono::steady_clock::time_point time{};

    bool operator==(const PedalEvent&) const = default;
};

using PedalEventListener = std::function<void(const PedalEvent& event)>;

// Tells the listener (if any) how the pedals went from `before` to `after` (bits 0-3), both
// events stamped `at`: Pressed when pedals went down, then Released when pedals went up.
inline void ReportPedalChanges(std::uint32_t before, std::uint32_t after,
                               std::chrono::steady_clock::time_point at,
                               const PedalEventListener& listener) {
    const std::uint32_t wentDown = after & ~before;
    const std::uint32_t wentUp = before & ~after;
    if (!listener)
        return;
    if (wentDown != 0)
        listener({PedalEventKind::Pressed, after | wentDown << kPedalChangeShift, at});
    if (wentUp != 0)
        listener({PedalEventKind::Released, after | wentUp << kPedalChangeShift, at});
}

} // namespace quorvane
