#pragma once

#include "core/PedalState.h"

#include <QMetaType>
#include <chrono>
#include <cstdint>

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

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::PedalEvent)
