#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane {

// A short message word: status | data1 << 8 | data2 << 16, top byte zero. Bytes go in whole:
// nothing masks a data byte to 7 bits or checks the status byte's top bit.
constexpr std::uint32_t PackShortMessage(std::uint8_t status, std::uint8_t data1,
                                         std::uint8_t data2) {
    return std::uint32_t{status} | std::uint32_t{data1} << 8 | std::uint32_t{data2} << 16;
}

// When a message is due: the moment of the pedal report it answers, on the steady clock
// (CLOCK_MONOTONIC). The MIDI output keeps every message that carries one at the same distance
// after it, so the pedals' timing survives the trip. None: as soon as the output can (the test
// button).
using MessageTime = std::optional<std::chrono::steady_clock::time_point>;

// What a message is to the output, for the one case where it may be dropped after it was taken:
// a press's message that cannot reach the wire soon after the foot is dropped, since a note
// long after the foot is worse than none; the release owed for a press that went out always
// goes, late or not, so that no note hangs. A toggle's off message is owed the same way: it ends
// what its on message began.
enum class MessageRole : std::uint8_t {
    Press,
    OwedRelease,
};

/// Where the core hands its short message words: the MIDI output port, or a recorder in tests.
class ShortMessageSink {
public:
    virtual ~ShortMessageSink() = default;

    /// Takes one word, due at @p when.
    /// @return true when the output took it for the device that is open; false when it was
    ///         dropped at once (no device open, its service gone, a word that is no MIDI
    ///         message). Whether it then reached the wire is not reported back.
    virtual bool SendShortMessage(std::uint32_t word, MessageTime when, MessageRole role) = 0;
};

} // namespace quorvane
