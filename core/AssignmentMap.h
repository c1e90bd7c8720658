#pragma once

#include "core/ShortMessage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvane {

// Where a step button moves in the set of presets, by one file: the next or the previous.
enum class PresetStep : std::int8_t {
    None = 0,
    Next = 1,
    Previous = -1,
};

// One button's assignment, as the editor and the presets write it. Fields hold whatever a
// preset brought in; nothing checks ranges. Its status byte is the map's to derive.
struct Assignment {
    std::uint8_t channel = 0; // MIDI channel counted from 0
    std::uint8_t kind = 0;    // a MessageKind value
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t active = 0; // 0 off, anything else on
    // When the press ends, the same message goes once more with this as its last byte (a
    // sustain's 0, a Note On's velocity 0). None: nothing is sent on release. Only a kind that
    // TakesReleaseValue sends it; the map keeps 0-127 only.
    std::optional<std::uint8_t> release = std::nullopt;
    // Presses alternate: the 1st, 3rd, 5th sends the message, the 2nd, 4th the same message
    // ending with the release value (0 without one); nothing on release. Only an active slot of
    // a kind that TakesReleaseValue toggles; on another it is kept and means nothing.
    bool toggle = false;
    // The slot (0-14) whose action a press takes when its pedals are still down the hold time
    // after the press; none: the press acts at once. The map keeps no hold outside 0-14 and
    // none to the slot itself.
    std::optional<std::uint8_t> hold = std::nullopt;
    // Instead of any message, a press steps through the set of presets. Only an inactive slot
    // steps, so a reader that knows no steps sees a button that sends nothing; the map keeps no
    // step on an active slot.
    PresetStep step = PresetStep::None;

    bool operator==(const Assignment&) const = default;
};

// The highest release value; the map keeps none above it.
inline constexpr std::uint8_t kMaxReleaseValue = 127;

// Whether the end of a press of this assignment sends a release message.
bool SendsOnRelease(const Assignment& assignment);

// Whether its presses alternate between its message and the message ending with its release
// value: a toggle that is active and of a kind that TakesReleaseValue.
bool Toggles(const Assignment& assignment);

// Buttons 1 to 15: every non-empty combination of the four pedals.
inline constexpr std::size_t kAssignmentCount = 15;

// The 15 assignments; slot n - 1 belongs to pedal combination n. All zero (every slot off,
// every status 0) until a preset is loaded.
//
// Each slot's status byte is stored beside it and is what a send puts on the wire. Only Set
// writes a slot, and it derives the status there: base of kind + channel, modulo 256 (a
// channel of 16 carries into the kind bits). So the stored status always belongs to the
// slot's kind and channel, and a send never recomputes it.
class AssignmentMap {
public:
    // A slot outside 0-14 is a caller's fault; At() and Status() do not check.
    const Assignment& At(std::size_t slot) const { return slots_[slot]; }
    std::uint8_t Status(std::size_t slot) const { return statuses_[slot]; }

    // Stores the assignment and derives its status byte; a release value above 127, a hold
    // outside 0-14 or to the slot itself, and a step on an active slot or of another value than
    // Next or Previous are stored as none. A slot outside 0-14 touches nothing.
    void Set(std::size_t slot, const Assignment& assignment);

    // Sends the slot's stored status, data1 and data2 once if the slot is active; data2 goes in
    // for every kind, Program Change included. A slot outside 0-14 sends nothing. True when the
    // sink took the message.
    bool SendAssignment(std::size_t slot, ShortMessageSink& sink, MessageTime when = {}) const;

    // The word that ends a press of the slot: the one SendAssignment sends, with data2 replaced
    // by the release value. None where SendAssignment sends nothing or SendsOnRelease is false.
    std::optional<std::uint32_t> ReleaseWord(std::size_t slot) const;

    // The word a toggle's 2nd, 4th press sends: the one SendAssignment sends, with data2
    // replaced by the release value, or 0 without one. None where the slot does not Toggle.
    std::optional<std::uint32_t> ToggleOffWord(std::size_t slot) const;

    bool operator==(const AssignmentMap&) const = default;

private:
    std::array<Assignment, kAssignmentCount> slots_{};
    std::array<std::uint8_t, kAssignmentCount> statuses_{};
};

} // namespace quorvane
