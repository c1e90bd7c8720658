#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane {

// The value is what an assignment's kind byte holds and what preset files store as "Message".
// The order is kept so that existing preset files load unchanged; it does not follow the
// status bytes: 2 is Controller Change (0xB0), 3 is Poly Pressure (0xA0).
enum class MessageKind : std::uint8_t {
    NoteOff = 0,
    NoteOn = 1,
    Controller = 2,
    PolyPressure = 3,
    Program = 4,
};

inline constexpr std::size_t kMessageKindCount = 5;

constexpr std::uint8_t KindByte(MessageKind kind) {
    return static_cast<std::uint8_t>(kind);
}

// What the program knows of each kind, indexed by its value.
struct MessageKindInfo {
    std::uint8_t statusBase;
    std::string_view shortName; // in the slot list's rows
    std::string_view listName;  // in the editor's kind list
};

inline constexpr std::array<MessageKindInfo, kMessageKindCount> kMessageKinds{{
    {0x80, "Note Off", "Note Off"},
    {0x90, "Note On", "Note On"},
    {0xB0, "Controller", "Controller Change"},
    {0xA0, "Poly Pressure", "Poly Pressure"},
    {0xC0, "Program", "Program Change"},
}};

// Status base of a kind byte. A kind above 4 (only a hand-edited preset brings one in) has no
// MIDI meaning and gets base 0x00, so its status byte stays below 0x80 for every channel up to
// 127: not a status byte, and the MIDI port refuses it instead of putting it on the wire.
constexpr std::uint8_t StatusBase(std::uint8_t kind) {
    return kind < kMessageKindCount ? kMessageKinds[kind].statusBase : std::uint8_t{0x00};
}

// Whether a message of the kind can end with a release message: the kinds whose last byte is a
// velocity, a controller value or a pressure. Program Change's byte is the program, and a second
// change on release would undo the press; a kind above 4 is no MIDI message.
constexpr bool TakesReleaseValue(std::uint8_t kind) {
    return kind < kMessageKindCount && kind != KindByte(MessageKind::Program);
}

// The slot list's name of a kind byte; "Unknown" for a kind above 4.
constexpr std::string_view ShortKindName(std::uint8_t kind) {
    return kind < kMessageKindCount ? kMessageKinds[kind].shortName : std::string_view{"Unknown"};
}

} // namespace quorvane
