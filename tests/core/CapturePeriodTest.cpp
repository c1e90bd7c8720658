/*
 * Pins down how a configured capture period in milliseconds becomes the one used: it is raised to
 * a floor that depends on the kind of capture and cut to a ceiling. The default is twice the
 * floor, and the constructor can take other limits.
 */
#include "core/CapturePeriod.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

using quorvane::CaptureKind;
using quorvane::CapturePeriod;
using quorvane::CapturePeriodLimits;

struct PeriodCase {
    CaptureKind kind;
    std::int32_t configured;
    int used;
};

// The whole range a settings file can hold, for both kinds of capture.
TEST(CapturePeriod, KeepsEveryConfiguredPeriodInRange) {
    // The floor is 5 ms on events and 10 ms sampled, so 7 stays 7 for one and becomes 10 for the
    // other. Zero and negative values are raised to the same floor.
    const PeriodCase cases[] = {
        {CaptureKind::OnEvents, 0, 5},
        {CaptureKind::OnEvents, -1, 5},
        {CaptureKind::OnEvents, INT32_MIN, 5},
        {CaptureKind::OnEvents, 4, 5},
        {CaptureKind::OnEvents, 5, 5},
        {CaptureKind::OnEvents, 7, 7},
        {CaptureKind::OnEvents, 1000, 1000},
        {CaptureKind::OnEvents, 1001, 1000},
        {CaptureKind::OnEvents, INT32_MAX, 1000},
        {CaptureKind::Sampled, 0, 10},
        {CaptureKind::Sampled, -5, 10},
        {CaptureKind::Sampled, 7, 10},
        {CaptureKind::Sampled, 25, 25},
        {CaptureKind::Sampled, INT32_MAX, 1000},
    };
    for (const PeriodCase& c : cases) {
        // Names the row in a failure, since one test runs them all.
        SCOPED_TRACE(testing::Message() << "sampled " << (c.kind == CaptureKind::Sampled)
                                        << ", configured " << c.configured);
        EXPECT_EQ(CapturePeriod(c.kind).UsableMs(c.configured), c.used);
    }
}

TEST(CapturePeriod, DefaultIsTwiceTheShortest) {
    EXPECT_EQ(CapturePeriod(CaptureKind::OnEvents).DefaultMs(), 10);
    EXPECT_EQ(CapturePeriod(CaptureKind::Sampled).DefaultMs(), 20);
}

// Other limits (a benchmark's): a ceiling below the floor gives way to the floor.
TEST(CapturePeriod, OtherLimitsKeepTheFloorBelowTheCeiling) {
    const CapturePeriod fast(CaptureKind::Sampled, CapturePeriodLimits{.shortestSampledMs = 1});
    EXPECT_EQ(fast.UsableMs(1), 1);
    EXPECT_EQ(fast.DefaultMs(), 2);
    // Only the ceiling is replaced, so the floor is still 5 ms and 100 gives 5, not 2.
    const CapturePeriod odd(CaptureKind::OnEvents, CapturePeriodLimits{.longestMs = 2});
    EXPECT_EQ(odd.UsableMs(100), 5);
}

} // namespace
