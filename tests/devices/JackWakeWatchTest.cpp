// The JACK output's one guess, that libjack cannot wake the client after its own: an xrun in the
// window after a join or a new connection.
#include "devices/midi/jack/JackWakeWatch.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;
using Verdict = JackWakeWatch::Verdict;

namespace {

// What the watch hears: at `at` after it was armed, the client's count of xruns.
struct Look {
    std::chrono::milliseconds at;
    std::uint64_t xruns;
    Verdict verdict;
};

struct Watched {
    const char* name;
    std::vector<Look> looks;
};

void PrintTo(const Watched& w, std::ostream* out) {
    *out << w.name;
}

class JackWakeWatchTest : public ::testing::TestWithParam<Watched> {};

TEST_P(JackWakeWatchTest, TellsBrokenOnlyForAnXrunInsideTheWindow) {
    JackWakeWatch watch;
    const auto armed = JackWakeWatch::Clock::time_point(100s);
    EXPECT_EQ(watch.Check(armed, 7), Verdict::Idle);
    watch.Arm(armed, 7);
    for (const Look& look : GetParam().looks)
        EXPECT_EQ(watch.Check(armed + look.at, look.xruns), look.verdict)
            << "at " << look.at.count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackWakeWatchTest,
    ::testing::Values(Watched{"QuietWindowIsHealthy",
                              {{10ms, 7, Verdict::Watching},
                               {999ms, 7, Verdict::Watching},
                               {1000ms, 7, Verdict::Healthy},
                               {1001ms, 7, Verdict::Idle}}},
                      Watched{"XrunInTheWindowIsBroken",
                              {{50ms, 7, Verdict::Watching},
                               {60ms, 9, Verdict::Broken},
                               {70ms, 9, Verdict::Idle}}},
                      Watched{"XrunAfterTheWindowChangesNothing",
                              {{1000ms, 7, Verdict::Healthy}, {1200ms, 8, Verdict::Idle}}},
                      Watched{"XrunSeenOnlyLateIsStillBroken", {{1500ms, 8, Verdict::Broken}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A new connection during a watch starts the window again.
TEST(JackWakeWatchRearmTest, ArmingAgainStartsTheWindowAgain) {
    JackWakeWatch watch;
    const auto t = JackWakeWatch::Clock::time_point(100s);
    watch.Arm(t, 0);
    EXPECT_EQ(watch.Check(t + 900ms, 0), Verdict::Watching);
    watch.Arm(t + 900ms, 0);
    EXPECT_EQ(watch.Check(t + 1500ms, 0), Verdict::Watching);
    EXPECT_EQ(watch.Check(t + 1900ms, 0), Verdict::Healthy);
    EXPECT_EQ(watch.Check(t + 1950ms, 1), Verdict::Idle);
}

} // namespace
