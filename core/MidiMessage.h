#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace quorvane {

// The value is what a slot's Message holds and what preset files store. The order is
// historical and does not follow the status bytes: 2 is Controller, 3 is Poly Pressure.
enum MidiMessageKind : std::uint8_t {
    mkNoteOff = 0,
    mkNoteOn = 1,
    mkController = 2,
    mkPolyPressure = 3,
    mkProgram = 4,
};

inline constexpr int kMessageKindCount = 5;

// Status base of a kind: 0x80, 0x90, 0xB0, 0xA0, 0xC0. A kind above 4 (only a hand-edited
// preset brings one in) has no MIDI meaning and gets base 0x00, so its status byte stays
// below 0x80 for every channel up to 127: not a status byte, and the MIDI port refuses it
// instead of putting it on the wire.
std::uint8_t StatusBase(std::uint8_t kind);

// Short name for the slot list: "Note Off", "Note On", "Controller", "Poly Pressure",
// "Program"; "Unknown" for a kind above 4.
std::string_view MessageNames(std::uint8_t kind);

// Short message word: status | data1 << 8 | data2 << 16, top byte zero. Bytes go in whole:
// nothing masks a data byte to 7 bits or checks the status byte's top bit.
constexpr std::uint32_t PackShortMessage(std::uint8_t status, std::uint8_t data1,
                                         std::uint8_t data2) {
    return std::uint32_t{status} | std::uint32_t{data1} << 8 | std::uint32_t{data2} << 16;
}

// The one way out to MIDI, bound by the MIDI output port. Unbound, words are dropped.
extern std::function<void(std::uint32_t word)> MidiSink;

// Packs the three bytes and hands the word to MidiSink.
void SendMidiShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

} // namespace quorvane
