// What the pedal thread does, driven turn by turn on the test's thread: a sampled fake
// pedalboard, a clock moved by hand, the press rule's words at a recording sink, and the
// commands and news of the link to the GUI thread.
#include "devices/pedals/PedalWorker.h"

#include "AllocationCounter.h"
#include "FakeCaptureClock.h"
#include "FakeJoystickBackend.h"
#include "PedalFixture.h"
#include "devices/pedals/PedalLink.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
using namespace pedaltest;
using namespace std::chrono_literals;

namespace {

constexpr int kPeriodMs = 10;
constexpr std::int32_t kConfiguredPeriodMs = kPeriodMs;

// Button n's Note On (note n - 1) at `velocity`: its press at 100, its release at 0.
std::uint32_t Note(int button, std::uint8_t velocity) {
    return PackShortMessage(0x90, static_cast<std::uint8_t>(button - 1), velocity);
}
std::uint32_t On(int button) {
    return Note(button, 100);
}
std::uint32_t Off(int button) {
    return Note(button, 0);
}

class PedalWorkerTest : public ::testing::Test {
protected:
    // The worker on a pedalboard with `held` down at the start; every button sends its note
    // and ends it on release.
    void Make(std::uint32_t held = 0) {
        fake = std::make_unique<FakeJoystickBackend>(FakeJoystickBackend::Script{}, calls);
        ASSERT_EQ(fake->ProbeJoystick(0), ProbeResult::Found);
        fake->pedals = held;
        auto first = std::make_unique<SnapshotExchange::Entry>();
        first->snapshot.assignments = EveryButtonSends(0);
        worker = std::make_unique<PedalWorker>(
            PedalWorker::Setup{.backend = *fake,
                               .joystickId = 0,
                               .clock = clock,
                               .limits = {},
                               .configuredPeriodMs = kConfiguredPeriodMs,
                               .sink = sink,
                               .link = link,
                               .identity = fake->Identity(0)},
            nullptr, std::move(first));
        ASSERT_TRUE(worker->Mode().has_value());
    }
    // The loop for `ms`, one turn per sampling period.
    void Run(int ms) {
        for (int t = 0; t < ms; t += kPeriodMs) {
            clock.AdvanceTo(clock.now + std::chrono::milliseconds(kPeriodMs));
            ASSERT_TRUE(worker->Turn(0ns));
        }
    }
    // The pedals in this state until the next sample has taken it.
    void Hold(std::uint32_t state) {
        fake->pedals = state;
        Run(kPeriodMs);
    }
    // One turn of the loop to take a command in.
    std::uint64_t Command(PedalCommand command) {
        const std::uint64_t sequence = link.Send(command);
        EXPECT_NE(sequence, 0u);
        EXPECT_TRUE(worker->Turn(0ns));
        return sequence;
    }
    void Unplug() {
        fake->unplugged = true;
        Run(kPeriodMs);
        ASSERT_FALSE(worker->Mode().has_value());
    }
    // Plugged back in with `held` down; the loop runs until the watch has found it.
    void PlugBackIn(std::uint32_t held) {
        fake->pedals = held;
        fake->unplugged = false;
        Run(static_cast<int>(PedalWorker::kReturnWatchInterval.count()));
        ASSERT_TRUE(worker->Mode().has_value());
    }
    std::vector<PedalNews::Kind> NewsKinds() {
        std::vector<PedalNews::Kind> kinds;
        PedalNews news;
        while (link.TakeNews(news))
            kinds.push_back(news.kind);
        return kinds;
    }

    CallJournal calls;
    std::unique_ptr<FakeJoystickBackend> fake;
    FakeCaptureClock clock;
    RecordingSink sink;
    PedalLink link;
    std::unique_ptr<PedalWorker> worker;
};

// Every point that re-arms the press rule: the pedals down at that moment are no press, and
// neither is any change of them until all are up; one of two held let go sends nothing.
enum class Rearmed : std::uint8_t { AtStartUp, AtTheReturn, ByTheCommand };

struct RearmCase {
    const char* name;
    Rearmed at;
    std::vector<std::uint32_t> sentBefore; // by the time the re-arm came
};
void PrintTo(const RearmCase& c, std::ostream* os) {
    *os << c.name;
}

class PedalRearmTest : public PedalWorkerTest, public ::testing::WithParamInterface<RearmCase> {};

TEST_P(PedalRearmTest, PedalsDownAtTheRearmAreNoPress) {
    switch (GetParam().at) {
    case Rearmed::AtStartUp:
        ASSERT_NO_FATAL_FAILURE(Make(0x3));
        break;
    case Rearmed::AtTheReturn:
        ASSERT_NO_FATAL_FAILURE(Make());
        ASSERT_NO_FATAL_FAILURE(Hold(0x1));
        ASSERT_NO_FATAL_FAILURE(Unplug());
        ASSERT_NO_FATAL_FAILURE(PlugBackIn(0x3));
        break;
    case Rearmed::ByTheCommand:
        ASSERT_NO_FATAL_FAILURE(Make());
        ASSERT_NO_FATAL_FAILURE(Hold(0x1));
        ASSERT_NO_FATAL_FAILURE(Hold(0x3));
        Command({.kind = PedalCommand::Kind::Rearm});
        break;
    }
    EXPECT_EQ(sink.Words(), GetParam().sentBefore);
    ASSERT_NO_FATAL_FAILURE(Hold(0x2));
    ASSERT_NO_FATAL_FAILURE(Hold(0x0));
    EXPECT_EQ(sink.Words(), GetParam().sentBefore);
    ASSERT_NO_FATAL_FAILURE(Hold(0x4));
    ASSERT_NO_FATAL_FAILURE(Hold(0x0));
    std::vector<std::uint32_t> all = GetParam().sentBefore;
    all.insert(all.end(), {On(4), Off(4)});
    EXPECT_EQ(sink.Words(), all);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, PedalRearmTest,
    ::testing::Values(RearmCase{"StartUpWithPedalsHeld", Rearmed::AtStartUp, {}},
                      // The press held at the unplug ends there: its release never comes.
                      RearmCase{"ReturnWithPedalsHeld", Rearmed::AtTheReturn, {On(1), Off(1)}},
                      RearmCase{"RearmWithPedalsHeld", Rearmed::ByTheCommand, {On(1), Off(1)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Unplugged: the held press's release goes, the GUI thread is told, and the pedalboard is
// looked for every half second until it is back.
TEST_F(PedalWorkerTest, UnpluggedTellsAndLooksForTheReturn) {
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Hold(0x1));
    ASSERT_NO_FATAL_FAILURE(Unplug());
    EXPECT_EQ(sink.Words(), (std::vector<std::uint32_t>{On(1), Off(1)}));
    EXPECT_EQ(NewsKinds(),
              (std::vector<PedalNews::Kind>{PedalNews::Kind::Indicator, PedalNews::Kind::Lost}));
    Run(2000);
    EXPECT_EQ(calls.Count("Reopen 0"), 4);
    ASSERT_NO_FATAL_FAILURE(PlugBackIn(0x0));
    PedalNews back;
    ASSERT_TRUE(link.TakeNews(back));
    EXPECT_EQ(back.kind, PedalNews::Kind::Back);
    EXPECT_EQ(back.mode.kind, CaptureKind::Sampled);
    EXPECT_EQ(back.mode.periodMs, kPeriodMs);
    ASSERT_NO_FATAL_FAILURE(Hold(0x2));
    EXPECT_EQ(sink.Words().back(), On(2));
}

// The indicator follows the press rule, told to the GUI thread in order.
TEST_F(PedalWorkerTest, TheIndicatorIsToldAsNews) {
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Hold(0x5));
    ASSERT_NO_FATAL_FAILURE(Hold(0x7)); // latched: the indicator stays
    ASSERT_NO_FATAL_FAILURE(Hold(0x0));
    std::vector<int> shown;
    PedalNews news;
    while (link.TakeNews(news)) {
        EXPECT_EQ(news.kind, PedalNews::Kind::Indicator);
        shown.push_back(news.value);
    }
    EXPECT_EQ(shown, (std::vector<int>{4, -1}));
}

// The GUI thread's wait for the held release ends once the release was handed to the output.
TEST_F(PedalWorkerTest, HeldReleasesGoAndAreAcknowledged) {
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Hold(0x1));
    const std::uint64_t sent = link.Send({.kind = PedalCommand::Kind::SendHeldReleases});
    EXPECT_FALSE(link.AwaitDone(sent, 0ns));
    ASSERT_TRUE(worker->Turn(0ns));
    EXPECT_TRUE(link.AwaitDone(sent, 0ns));
    EXPECT_EQ(sink.Words(), (std::vector<std::uint32_t>{On(1), Off(1)}));
    // The pedal's own release sends nothing more; the next press counts as ever.
    ASSERT_NO_FATAL_FAILURE(Hold(0x0));
    ASSERT_NO_FATAL_FAILURE(Hold(0x1));
    EXPECT_EQ(sink.Words(), (std::vector<std::uint32_t>{On(1), Off(1), On(1)}));
}

// The test button's release ends its note, unless a held pedal started that same note: then
// the note is the pedal's, and the pedal's release ends it.
struct TestReleaseCase {
    const char* name;
    std::uint32_t held; // while the test button's release is due
    bool letGoFirst;    // the pedals are up again before it is due
    std::vector<std::uint32_t> sent;
};
void PrintTo(const TestReleaseCase& c, std::ostream* os) {
    *os << c.name;
}

class TestReleaseTest : public PedalWorkerTest,
                        public ::testing::WithParamInterface<TestReleaseCase> {};

TEST_P(TestReleaseTest, TheTestButtonsReleaseLeavesAHeldPedalsNote) {
    ASSERT_NO_FATAL_FAILURE(Make());
    if (GetParam().held != 0)
        Hold(GetParam().held);
    if (GetParam().letGoFirst)
        Hold(0x0);
    ASSERT_FALSE(HasFatalFailure());
    Command({.kind = PedalCommand::Kind::SendTestRelease, .word = Off(1)});
    ASSERT_NO_FATAL_FAILURE(Hold(0x0));
    EXPECT_EQ(sink.Words(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(
    Worker, TestReleaseTest,
    ::testing::Values(
        TestReleaseCase{"NoPedalHeld", 0x0, false, {Off(1)}},
        TestReleaseCase{"HeldPedalOfTheSameSlot", 0x1, false, {On(1), Off(1)}},
        TestReleaseCase{"HeldPedalOfAnotherSlot", 0x2, false, {On(2), Off(1), Off(2)}},
        TestReleaseCase{"PedalOfTheSameSlotLetGo", 0x1, true, {On(1), Off(1), Off(1)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A snapshot from the GUI thread replaces the assignments for the next press; a press held
// across it ends with the release of what it sent; the one replaced goes back to be freed.
TEST_F(PedalWorkerTest, ASnapshotReachesTheNextPress) {
    ASSERT_NO_FATAL_FAILURE(Make());
    ASSERT_NO_FATAL_FAILURE(Hold(0x1));
    auto next = std::make_unique<SnapshotExchange::Entry>();
    next->snapshot.assignments.Set(0, Assignment{.channel = 3,
                                                 .kind = KindByte(MessageKind::Controller),
                                                 .data1 = 64,
                                                 .data2 = 127,
                                                 .active = 1});
    link.ClearNews();
    link.Offer(std::move(next));
    ASSERT_TRUE(worker->Turn(0ns));
    // The one it replaced is back, and the GUI thread is woken to free it.
    pollfd news{link.NewsFd(), POLLIN, 0};
    EXPECT_EQ(poll(&news, 1, 0), 1);
    ASSERT_NO_FATAL_FAILURE(Hold(0x0));
    ASSERT_NO_FATAL_FAILURE(Hold(0x1));
    EXPECT_EQ(sink.Words(),
              (std::vector<std::uint32_t>{On(1), Off(1), PackShortMessage(0xB3, 64, 127)}));
    link.Snapshots().FreeRetired();
}

// Told to stop, the turn says so; nothing else of it ends before.
TEST_F(PedalWorkerTest, StopEndsTheLoop) {
    ASSERT_NO_FATAL_FAILURE(Make());
    link.Send({.kind = PedalCommand::Kind::SendHeldReleases});
    const std::uint64_t stop = link.Send({.kind = PedalCommand::Kind::Stop});
    EXPECT_FALSE(worker->Turn(0ns));
    EXPECT_TRUE(link.AwaitDone(stop, 0ns));
}

// Pedals in memory, read without allocating, with an event device at `path` where one is
// given: for counting what the pedal path itself allocates.
class QuietPedals final : public JoystickBackend {
public:
    std::uint32_t DriverCount() override { return 16; }
    ProbeResult ProbeJoystick(std::uint32_t) override { return ProbeResult::Found; }
    bool ReadCaps(std::uint32_t, JoystickCaps& caps) override {
        caps.buttonCount = 4;
        return true;
    }
    std::optional<std::uint32_t> SampleButtons(std::uint32_t) override { return pedals.load(); }
    bool ReadChanges(std::uint32_t, ButtonChanges& changes) override {
        changes.Clear();
        changes.Add(pedals.load());
        return true;
    }
    std::optional<std::string> EventDevicePath(std::uint32_t) override {
        if (path.empty())
            return std::nullopt;
        return path;
    }
    std::optional<JoystickIdentity> Identity(std::uint32_t) override {
        return JoystickIdentity{"quiet", "Quiet pedals"};
    }
    bool Reopen(std::uint32_t, const JoystickIdentity&) override { return true; }
    void Release(std::uint32_t) override {}

    std::atomic<std::uint32_t> pedals{0};
    std::string path;
};

// Counts what it is handed, without allocating.
class CountingSink final : public ShortMessageSink {
public:
    bool SendShortMessage(std::uint32_t, MessageTime, MessageRole) override {
        ++handed;
        return true;
    }
    int handed = 0;
};

// The pedal thread's work for a press and its release, the capture (sampled or on events), the
// chord window, the press rule, the hand-over and the news included, allocates nothing once it
// runs.
class PressAllocationTest : public ::testing::TestWithParam<bool> {};

TEST_P(PressAllocationTest, APressAllocatesNothing) {
    const bool onEvents = GetParam();
    char pattern[] = "/tmp/quorvane-quiet-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    QuietPedals pedals;
    std::unique_ptr<PedalEventDevice> device;
    int writer = -1;
    if (onEvents) {
        pedals.path = (dir / "event-device").string();
        ASSERT_EQ(mkfifo(pedals.path.c_str(), 0600), 0);
        PedalEventDevice::Opening opening;
        device = PedalEventDevice::Open(pedals.path, opening);
        ASSERT_NE(device, nullptr);
        writer = open(pedals.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
    }
    FakeCaptureClock clock;
    CountingSink sink;
    PedalLink link;
    auto first = std::make_unique<SnapshotExchange::Entry>();
    first->snapshot.assignments = EveryButtonSends(0);
    PedalWorker worker({.backend = pedals,
                        .joystickId = 0,
                        .clock = clock,
                        .limits = {},
                        .configuredPeriodMs = kConfiguredPeriodMs,
                        .sink = sink,
                        .link = link,
                        .identity = std::nullopt},
                       std::move(device), std::move(first));
    const auto change = [&](std::uint32_t state) {
        pedals.pedals = state;
        if (writer >= 0) {
            const input_event records[2] = {{{}, EV_KEY, BTN_TRIGGER, state != 0 ? 1 : 0},
                                            {{}, EV_SYN, SYN_REPORT, 0}};
            EXPECT_EQ(write(writer, records, sizeof records), static_cast<ssize_t>(sizeof records));
        }
        // Woken, then through the window or the settle, one period at a time.
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_TRUE(worker.Turn(0ns));
            clock.AdvanceTo(clock.now + std::chrono::milliseconds(kPeriodMs));
        }
        PedalNews news;
        while (link.TakeNews(news)) {
        }
    };
    change(0x1);
    change(0x0);
    const std::size_t before = AllocationsOnThisThread();
    for (int press = 0; press < 20; ++press) {
        change(0x1);
        change(0x0);
    }
    EXPECT_EQ(AllocationsOnThisThread() - before, 0u);
    EXPECT_EQ(sink.handed, 42);
    if (writer >= 0)
        close(writer);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Worker, PressAllocationTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "OnEvents" : "Sampled");
                         });

// Offered twice before the pedal thread took one: the later one goes, and a new preset told by
// the first stays told.
TEST(SnapshotExchangeTest, AnUntakenOfferIsReplacedAndANewPresetStaysTold) {
    SnapshotExchange exchange;
    auto preset = std::make_unique<SnapshotExchange::Entry>();
    preset->change = SnapshotChange::NewPreset;
    exchange.Offer(std::move(preset));
    auto edit = std::make_unique<SnapshotExchange::Entry>();
    edit->snapshot.assignments.Set(2, Assignment{.data1 = 7, .active = 1});
    edit->change = SnapshotChange::Edit;
    exchange.Offer(std::move(edit));
    auto taken = exchange.Take();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->snapshot.assignments.At(2).data1, 7);
    EXPECT_EQ(taken->change, SnapshotChange::NewPreset);
    EXPECT_EQ(exchange.Take(), nullptr);
    // An edit offered after the take is an edit.
    exchange.Offer(std::make_unique<SnapshotExchange::Entry>());
    EXPECT_EQ(exchange.Take()->change, SnapshotChange::Edit);
    exchange.Retire(std::move(taken));
    exchange.FreeRetired();
}

} // namespace
