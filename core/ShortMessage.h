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

/// Where the core hands its short message words: the MIDI output port, or a recorder in tests.
class ShortMessageSink {
public:
    virtual ~ShortMessageSink() = default;

    /// Takes one word, due at @p when; whether it reached a device is not reported back.
    virtual void SendShortMessage(std::uint32_t word, MessageTime when) = 0;
};

} // namespace quorvane
