// The pedal thread itself: the lock-free rings and the doorbells between it and the GUI thread,
// its priority, and the pedal path as the program runs it, thread and all, on a sampled fake
// pedalboard.
#include "FakeJoystickBackend.h"
#include "PedalFixture.h"
#include "devices/pedals/Doorbell.h"
#include "devices/pedals/PedalLink.h"
#include "devices/pedals/Pedalboard.h"
#include "devices/pedals/RealtimePriority.h"
#include "devices/pedals/SpscRing.h"

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>

using namespace quorvane;
using namespace pedaltest;
using namespace std::chrono_literals;

namespace {

// One thread writes, another reads, at the same time: every record arrives whole and in
// order, and none is lost or doubled, though the ring is full again and again.
TEST(SpscRingTest, OneWriterOneReaderLoseNothing) {
    struct Record {
        std::uint64_t sequence;
        std::uint64_t check;
    };
    SpscRing<Record, 16> ring;
    constexpr std::uint64_t kRecords = 200000;
    std::thread writer([&ring] {
        for (std::uint64_t i = 1; i <= kRecords;)
            if (ring.Push({i, ~i}))
                ++i;
            else
                std::this_thread::yield();
    });
    std::uint64_t expected = 1, bad = 0;
    Record record{};
    while (expected <= kRecords) {
        if (!ring.Pop(record)) {
            std::this_thread::yield();
            continue;
        }
        bad += record.sequence != expected || record.check != ~expected ? 1 : 0;
        ++expected;
    }
    writer.join();
    EXPECT_EQ(bad, 0u);
    EXPECT_FALSE(ring.Pop(record));
}

// A GUI thread that does not read its news for a long while loses the news that did not fit,
// counted, never the pedal thread's time: Tell does not wait.
TEST(PedalLinkTest, NewsThatDoNotFitAreCountedNotWaitedFor) {
    PedalLink link;
    const std::size_t told = PedalLink::kNewsRoom + 10;
    for (std::size_t i = 0; i < told; ++i)
        link.Tell({.kind = PedalNews::Kind::Indicator, .value = static_cast<int>(i % 15)});
    EXPECT_EQ(link.TakeNewsLost(), 10u);
    EXPECT_EQ(link.TakeNewsLost(), 0u);
    PedalNews news;
    std::size_t taken = 0;
    while (link.TakeNews(news))
        ++taken;
    EXPECT_EQ(taken, PedalLink::kNewsRoom);
}

// The doorbell the GUI thread's waits hang on (a command done, the thread ended): a wait tells
// whether it was rung or gave up at its bound, a ring before the wait or during it ends it, and
// clearing takes the ring away.
TEST(DoorbellTest, AWaitTellsWhetherItWasRungOrGaveUp) {
    Doorbell bell;
    EXPECT_FALSE(bell.Wait(0ns));
    EXPECT_FALSE(bell.Wait(2ms));
    EXPECT_FALSE(bell.Wait(-1ms));
    bell.Ring();
    EXPECT_TRUE(bell.Wait(0ns));
    EXPECT_TRUE(bell.Wait(60s)) << "rung and not cleared: the wait returns at once";
    bell.Clear();
    EXPECT_FALSE(bell.Wait(2ms));
    std::thread ringer([&bell] {
        std::this_thread::sleep_for(5ms);
        bell.Ring();
    });
    EXPECT_TRUE(bell.Wait(60s));
    ringer.join();
}

// How the pedal thread's priority is chosen, against a scheduler that grants a privileged
// thread anything and an unprivileged one up to its RLIMIT_RTPRIO.
struct PriorityCase {
    const char* name;
    std::optional<int> ceiling;
    bool privileged;
    int realtimeLimit;
    int refusal; // an error every realtime request gets; 0: none
    ThreadPriority::Why why;
    int priority;
};
void PrintTo(const PriorityCase& c, std::ostream* os) {
    *os << c.name;
}

class PriorityTest : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityTest, BelowTheCeilingWhereAllowedElseNormal) {
    const PriorityCase& c = GetParam();
    std::vector<std::pair<int, int>> asked; // policy, priority
    const SchedulerCalls calls{
        .setScheduler =
            [&](pthread_t, int policy, int priority) {
                asked.emplace_back(policy, priority);
                if (policy != SCHED_FIFO)
                    return 0;
                if (c.refusal != 0)
                    return c.refusal;
                return c.privileged || priority <= c.realtimeLimit ? 0 : EPERM;
            },
        .realtimeLimit = [&] { return c.realtimeLimit; },
    };
    const ThreadPriority got = RaiseToRealtime(pthread_self(), c.ceiling, calls);
    EXPECT_EQ(got.why, c.why);
    EXPECT_EQ(got.priority, c.priority);
    ASSERT_FALSE(asked.empty());
    // What it ends on is what it says.
    EXPECT_EQ(asked.back().first, got.Realtime() ? SCHED_FIFO : SCHED_OTHER);
    EXPECT_EQ(asked.back().second, c.priority);
}

using Why = ThreadPriority::Why;
INSTANTIATE_TEST_SUITE_P(
    Pedals, PriorityTest,
    ::testing::Values(
        PriorityCase{"NoCeilingTheLowestRealtime", std::nullopt, true, 0, 0, Why::Granted, 1},
        PriorityCase{"OneBelowTheJackThread", 70, true, 0, 0, Why::Granted, 69},
        PriorityCase{"AudioGroupLimitAboveIt", 70, false, 95, 0, Why::Granted, 69},
        PriorityCase{"CappedByTheLimit", 70, false, 40, 0, Why::CappedBelow, 40},
        PriorityCase{"NotAllowedAtAll", 70, false, 0, 0, Why::NotAllowed, 0},
        PriorityCase{"NoRoomBelowTheCeiling", 1, true, 99, 0, Why::NoRoom, 0},
        PriorityCase{"RefusedOtherwise", std::nullopt, true, 99, EINVAL, Why::Failed, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The thread named "pedals" of this process, by its id; 0 where there is none.
pid_t PedalThreadId() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    pid_t found = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "pedals")
            found = static_cast<pid_t>(std::stoi(entry->d_name));
    }
    closedir(tasks);
    return found;
}

// The pedal path as the program runs it, on a sampled fake pedalboard.
class PedalThreadTest : public ::testing::Test {
protected:
    void Start(std::optional<int> ceiling = std::nullopt) {
        auto owned = std::make_unique<FakeJoystickBackend>(FakeJoystickBackend::Script{}, calls);
        fake = owned.get();
        pedalboard = std::make_unique<Pedalboard>(std::move(owned));
        ProblemRecorder messages;
        pedalboard->Detect(messages.Listener());
        seen.emplace(*pedalboard);
        pedalboard->StartCapture(10, sink, ceiling);
        pedalboard->HandOver(EveryButtonSends(0), SnapshotChange::NewPreset);
        // Taken in once the pedal thread has answered a command sent after it.
        ASSERT_TRUE(pedalboard->SendHeldReleases());
    }
    void TearDown() override {
        if (pedalboard)
            pedalboard->Release();
    }
    // Holds the pedals until the indicator shows `index`.
    bool Hold(std::uint32_t state, int index) {
        fake->pedals = state;
        return PumpUntil(
            [&] { return !seen->indicator.empty() && seen->indicator.back() == index; });
    }

    CallJournal calls;
    FakeJoystickBackend* fake = nullptr;
    RecordingSink sink;
    std::unique_ptr<Pedalboard> pedalboard;
    std::optional<SignalCounter> seen;
};

// Where the system allows it (root here, or RLIMIT_RTPRIO), the pedal thread runs on SCHED_FIFO,
// one below the ceiling it is given, and it says so; moved below a new ceiling, it follows.
TEST_F(PedalThreadTest, RunsAtRealtimePriorityBelowTheCeiling) {
    ASSERT_NO_FATAL_FAILURE(Start(40));
    ASSERT_TRUE(pedalboard->Priority().has_value());
    const pid_t pedals = PedalThreadId();
    ASSERT_NE(pedals, 0) << "no thread named pedals";
    if (!pedalboard->Priority()->Realtime()) {
        EXPECT_EQ(sched_getscheduler(pedals), SCHED_OTHER);
        GTEST_SKIP() << "realtime priority is not allowed here";
    }
    sched_param param{};
    EXPECT_EQ(sched_getscheduler(pedals), SCHED_FIFO);
    ASSERT_EQ(sched_getparam(pedals, &param), 0);
    EXPECT_EQ(param.sched_priority, 39);
    EXPECT_EQ(pedalboard->Priority()->priority, 39);

    pedalboard->SetPriorityCeiling(1);
    EXPECT_EQ(pedalboard->Priority()->why, ThreadPriority::Why::NoRoom);
    EXPECT_EQ(sched_getscheduler(pedals), SCHED_OTHER);
    // Still playing.
    ASSERT_TRUE(Hold(0x1, 0));
}

// The GUI thread's commands: the held release, handed to the output before SendHeldReleases
// returns; the test button's release, left to a held pedal of the same note; a re-arm.
TEST_F(PedalThreadTest, CommandsAreCarriedOutOnThePedalThread) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(Hold(0x1, 0));
    ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 1; }));
    EXPECT_TRUE(pedalboard->SendTestRelease(PackShortMessage(0x90, 0, 0)));
    EXPECT_TRUE(pedalboard->SendHeldReleases());
    EXPECT_EQ(sink.Words(), (std::vector<std::uint32_t>{PackShortMessage(0x90, 0, 100),
                                                        PackShortMessage(0x90, 0, 0)}));
    // Re-armed while pedal 1 is down: adding pedal 2 is no press.
    pedalboard->Rearm();
    fake->pedals = 0x3;
    EXPECT_TRUE(pedalboard->SendHeldReleases());
    ASSERT_TRUE(Hold(0x0, -1));
    ASSERT_TRUE(Hold(0x2, 1));
    EXPECT_EQ(ButtonsOf(sink.Words()), (std::vector<int>{1, 1, 2}));
}

// Edits reach the pedal thread whole: the next press sends what the GUI thread handed over.
TEST_F(PedalThreadTest, AHandedOverMapReachesTheNextPress) {
    ASSERT_NO_FATAL_FAILURE(Start());
    AssignmentMap edited = EveryButtonSends();
    edited.Set(
        3,
        Assignment{.channel = 1, .kind = KindByte(MessageKind::Program), .data1 = 9, .active = 1});
    for (int i = 0; i < 50; ++i)
        pedalboard->HandOver(edited, SnapshotChange::Edit);
    // Taken in once the pedal thread has answered a command sent after it.
    ASSERT_TRUE(pedalboard->SendHeldReleases());
    ASSERT_TRUE(Hold(0x4, 3));
    ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 1; }));
    EXPECT_EQ(sink.Words(), std::vector<std::uint32_t>{PackShortMessage(0xC1, 9, 0)});
}

} // namespace
