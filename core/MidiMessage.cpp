/*
 * Turns kind bytes into status bases and names by table lookup, and hands packed messages to
 * whatever function MidiSink holds.
 */
#include "core/MidiMessage.h"

#include <array>

namespace quorvane {

namespace {
// Indexed by kind, so both tables must keep the same order: kind 2 gives 0xB0 and "Controller".
constexpr std::array<std::uint8_t, kMessageKindCount> kStatusBases{0x80, 0x90, 0xB0, 0xA0, 0xC0};
constexpr std::array<std::string_view, kMessageKindCount> kShortNames{
    "Note Off", "Note On", "Controller", "Poly Pressure", "Program"};
} // namespace

std::function<void(std::uint32_t word)> MidiSink;

std::uint8_t StatusBase(std::uint8_t kind) {
    return kind < kMessageKindCount ? kStatusBases[kind] : 0x00;
}

std::string_view MessageNames(std::uint8_t kind) {
    return kind < kMessageKindCount ? kShortNames[kind] : std::string_view{"Unknown"};
}

void SendMidiShort(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    // With no sink bound the message is dropped; calling an empty std::function would throw.
    if (MidiSink)
        MidiSink(PackShortMessage(status, data1, data2));
}

} // namespace quorvane
