#include "core/JackLatency.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>

namespace {

using quorvane::JackLatencyAsked;
using quorvane::JackServerKind;

struct LatencyCase {
    std::optional<std::int64_t> configured; // none: the key absent, or no integer
    std::uint32_t onPipeWire;
    std::uint32_t onJackd;
};

// The setting's whole range and its edges: what is asked on either server.
TEST(JackLatency, AsksWhatTheSettingAllowsAndTheDefaultForAnythingElse) {
    const LatencyCase cases[] = {
        {std::nullopt, 256, 0},
        {0, 0, 0},
        {32, 32, 0},
        {64, 64, 0},
        {256, 256, 0},
        {1024, 1024, 0},
        {8192, 8192, 0},
        // Bad values read as the default.
        {16, 256, 0},
        {31, 256, 0},
        {33, 256, 0},
        {48, 256, 0},
        {255, 256, 0},
        {384, 256, 0},
        {8191, 256, 0},
        {16384, 256, 0},
        {1, 256, 0},
        {-256, 256, 0},
        {INT32_MIN, 256, 0},
        {INT32_MAX, 256, 0},
        {std::int64_t{1} << 40, 256, 0},
    };
    for (const LatencyCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "configured " << (c.configured ? std::to_string(*c.configured) : "none"));
        EXPECT_EQ(JackLatencyAsked(c.configured, JackServerKind::PipeWire), c.onPipeWire);
        EXPECT_EQ(JackLatencyAsked(c.configured, JackServerKind::Jackd), c.onJackd);
    }
}

// Every power of two is taken exactly when it lies from 32 to 8192.
TEST(JackLatency, TakesThePowersOfTwoInRangeOnly) {
    for (int bit = 0; bit < 63; ++bit) {
        const std::int64_t frames = std::int64_t{1} << bit;
        const bool inRange = frames >= 32 && frames <= 8192;
        SCOPED_TRACE(testing::Message() << frames << " frames");
        EXPECT_EQ(quorvane::IsJackLatency(frames), inRange);
        EXPECT_EQ(JackLatencyAsked(frames, JackServerKind::PipeWire), inRange ? frames : 256);
    }
}

} // namespace
