#pragma once

#include "core/ShortMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvane {

// One button's assignment. Fields hold whatever a preset brought in; nothing checks ranges.
struct Assignment {
    std::uint8_t channel = 0; // MIDI channel counted from 0
    std::uint8_t kind = 0;    // a MessageKind value
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t status = 0; // derived by AssignmentMap::DeriveStatus; what is sent
    std::uint8_t active = 0; // 0 off, anything else on

    bool operator==(const Assignment&) const = default;
};

// Buttons 1 to 15: every non-empty combination of the four pedals.
inline constexpr std::size_t kAssignmentCount = 15;

// The 15 assignments; slot n - 1 belongs to pedal combination n. All zero (every slot off)
// until a preset is loaded.
class AssignmentMap {
public:
    // A slot outside 0-14 is a caller's fault; At() does not check.
    const Assignment& At(std::size_t slot) const { return slots_[slot]; }
    Assignment& At(std::size_t slot) { return slots_[slot]; }

    // status := base of kind + channel, modulo 256 (a channel of 16 carries into the kind
    // bits). Every write of a slot's kind or channel is followed by this. A slot outside 0-14
    // touches nothing.
    void DeriveStatus(std::size_t slot);

    // Sends the slot's stored status, data1 and data2 once if the slot is active; data2 goes in
    // for every kind, Program Change included. A slot outside 0-14 sends nothing.
    void SendAssignment(std::size_t slot, ShortMessageSink& sink, MessageTime when = {}) const;

    bool operator==(const AssignmentMap&) const = default;

private:
    std::array<Assignment, kAssignmentCount> slots_{};
};

} // namespace quorvane
