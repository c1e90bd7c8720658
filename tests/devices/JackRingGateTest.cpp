// Who may read the JACK output's ring, without a server: threads stand in for two clients'
// process threads and the output's worker.
#include "devices/midi/jack/JackRingGate.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

TEST(JackRingGateTest, OnlyTheReaderHandedTheRingGetsIn) {
    JackRingGate gate;
    EXPECT_FALSE(gate.Enter(1)) << "nobody reads before a hand-over";
    ASSERT_TRUE(gate.Hand(1, 0ms));
    EXPECT_FALSE(gate.Enter(2));
    ASSERT_TRUE(gate.Enter(1));
    gate.Leave();
    ASSERT_TRUE(gate.Hand(2, 0ms));
    EXPECT_FALSE(gate.Enter(1)) << "the old client's cycle after the hand-over";
    EXPECT_TRUE(gate.Enter(2));
    gate.Leave();
    ASSERT_TRUE(gate.Hand(0, 0ms));
    EXPECT_FALSE(gate.Enter(2));
    EXPECT_FALSE(gate.Enter(0)) << "0 is the worker, which never enters";
    EXPECT_EQ(gate.Holder(), 0u);
}

// The hand-over is acknowledged once the cycle that was reading has left; one that stays past
// the bound is told, and the next reader still waits for it to leave.
TEST(JackRingGateTest, AHandOverWaitsForTheReaderInsideAndTellsWhenItGaveUp) {
    JackRingGate gate;
    ASSERT_TRUE(gate.Hand(1, 0ms));
    ASSERT_TRUE(gate.Enter(1));
    EXPECT_FALSE(gate.Hand(2, 20ms));
    EXPECT_FALSE(gate.Enter(2)) << "two readers at once";
    gate.Leave();
    EXPECT_TRUE(gate.Enter(2));
    gate.Leave();

    ASSERT_TRUE(gate.Enter(2));
    std::atomic<bool> left{false};
    std::thread cycle([&] {
        std::this_thread::sleep_for(30ms);
        left.store(true);
        gate.Leave();
    });
    EXPECT_TRUE(gate.Hand(0, 10s));
    EXPECT_TRUE(left.load()) << "the hand-over came back while the cycle was still reading";
    cycle.join();
}

TEST(JackRingGateTest, TheRouteHoldKeepsTheEarliestPositionUntilLifted) {
    JackRingGate gate;
    EXPECT_EQ(gate.Limit(), JackRingGate::kNoLimit);
    gate.HoldFrom(10);
    gate.HoldFrom(20); // a later change waits behind the earlier one
    EXPECT_EQ(gate.Limit(), 10u);
    gate.Lift(20);
    EXPECT_EQ(gate.Limit(), 20u);
    gate.HoldFrom(15);
    EXPECT_EQ(gate.Limit(), 15u);
    gate.Lift();
    EXPECT_EQ(gate.Limit(), JackRingGate::kNoLimit);
}

// Two process threads try every moment while the worker hands the ring from one to nobody to
// the other and back: never are two inside at once, and the worker never reads beside one.
TEST(JackRingGateTest, NeverTwoReadersAtOnce) {
    JackRingGate gate;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::atomic<bool> stop{false};
    std::atomic<long> cycles[2] = {0, 0};
    const auto reader = [&](JackRingGate::Reader name) {
        while (!stop.load()) {
            if (!gate.Enter(name))
                continue;
            if (inside.fetch_add(1) != 0)
                overlap.store(true);
            inside.fetch_sub(1);
            ++cycles[name - 1];
            gate.Leave();
        }
    };
    std::thread one(reader, 1);
    std::thread two(reader, 2);
    for (int round = 0; round < 500; ++round) {
        const JackRingGate::Reader name = round % 2 + 1;
        const long before = cycles[name - 1].load();
        ASSERT_TRUE(gate.Hand(name, 10s));
        // Until the reader handed the ring has read in it at least once, however late it runs.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (cycles[name - 1].load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GT(cycles[name - 1].load(), before) << "reader " << name << " never got in";
        ASSERT_TRUE(gate.Hand(0, 10s));
        if (inside.fetch_add(1) != 0)
            overlap.store(true);
        inside.fetch_sub(1);
    }
    stop.store(true);
    one.join();
    two.join();
    EXPECT_FALSE(overlap.load());
}

} // namespace
