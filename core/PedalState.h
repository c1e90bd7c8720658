#pragma once

#include <cstdint>

namespace quorvane {

// Pedal-state word, as the pedalboard reports it: the states of pedals 1-4 in bits 0-3 (1 is
// pressed, bit 0 is pedal 1), and in bits 8-11 the pedals that changed since the last report.
// Bits 0-3 are the combination 0-15 the press rule works on; it ignores the rest.
inline constexpr std::uint32_t kPedalStateMask = 0x000F;
inline constexpr int kPedalChangeShift = 8;

} // namespace quorvane
