#pragma once

#include <QMetaType>
#include <cstdint>

namespace quorvane {

// Pedal-state word: the states of pedals 1-4 in bits 0-3 (1 is pressed), and in bits 8-11 the
// pedals that changed since the last sample.
inline constexpr std::uint32_t kPedalStateMask = 0x000F;
inline constexpr int kPedalChangeShift = 8;

enum class PedalEventKind : std::uint8_t {
    Pressed,  // a pedal went down
    Released, // a pedal went up
};

// One change the capture saw, with the whole state after it.
struct PedalEvent {
    PedalEventKind kind = PedalEventKind::Pressed;
    std::uint32_t pedalState = 0;

    bool operator==(const PedalEvent&) const = default;
};

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::PedalEvent)
