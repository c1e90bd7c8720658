#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

// The JACK servers the output tells apart. On jackd the period is the user's choice for every
// client; on PipeWire each client states the period it needs, and the graph runs at the
// smallest need.
enum class JackServerKind : std::uint8_t { Jackd, PipeWire };

// The bounds of "jack_latency", in frames, and what the output asks for without it on PipeWire.
inline constexpr std::int64_t kShortestJackLatency = 32;
inline constexpr std::int64_t kLongestJackLatency = 8192;
inline constexpr std::uint32_t kDefaultPipeWireLatency = 256;

// A value "jack_latency" may hold: 0 (ask for nothing) or a power of two from 32 to 8192.
constexpr bool IsJackLatency(std::int64_t frames) {
    if (frames == 0)
        return true;
    return frames >= kShortestJackLatency && frames <= kLongestJackLatency &&
           (frames & (frames - 1)) == 0;
}

// The period the JACK output asks the graph for, in frames, 0 for nothing, from the setting
// "jack_latency" as read (none: the key is absent or holds no integer). A value IsJackLatency
// refuses reads as an absent key: 256 on PipeWire. On jackd nothing is ever asked, whatever the
// setting says: the only means there sets the server's period for everyone.
constexpr std::uint32_t JackLatencyAsked(std::optional<std::int64_t> configured,
                                         JackServerKind server) {
    if (server == JackServerKind::Jackd)
        return 0;
    if (!configured || !IsJackLatency(*configured))
        return kDefaultPipeWireLatency;
    return static_cast<std::uint32_t>(*configured);
}

// The period the JACK output's cycles run at, and what its client asked for at its open.
struct JackPeriod {
    std::uint32_t frames = 0;     // the graph's period
    std::uint32_t rate = 0;       // its sample rate, Hz
    std::uint32_t asked = 0;      // the need stated, in frames; 0 for none
    std::uint32_t statedRate = 0; // the rate it was stated at
    std::string why;              // why that was asked, in words
    double Ms() const { return rate ? 1000.0 * frames / rate : 0.0; }
};

} // namespace quorvane
