#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvane {

// One button's assignment. Fields hold whatever a preset brought in; nothing checks ranges.
struct ButtonSlot {
    std::uint8_t Channel = 0; // MIDI channel counted from 0
    std::uint8_t Message = 0; // a MidiMessageKind value
    std::uint8_t Par1 = 0;
    std::uint8_t Par2 = 0;
    std::uint8_t Status = 0; // derived by UpdateStatusByte; what SendSlot sends
    std::uint8_t Active = 0; // 0 off, anything else on
};

inline constexpr std::size_t kButtonCount = 15;

// Entry n - 1 belongs to pedal combination n.
using ButtonTable = std::array<ButtonSlot, kButtonCount>;

// The process's one button map; all zero (every slot off) at start.
extern ButtonTable ButtonMap;

// Status := base of Message + Channel, modulo 256 (Channel 16 carries into the kind bits).
// An index outside 0-14 touches nothing.
void UpdateStatusByte(std::uint8_t slot);

// Sends the slot's stored Status, Par1 and Par2 once if the slot is active. Par2 goes in for
// every kind, Program Change included. An index outside 0-14 sends nothing.
void SendSlot(std::uint8_t slot);

// Back to the start-of-program state, for tests.
void ResetButtonMap();

} // namespace quorvane
