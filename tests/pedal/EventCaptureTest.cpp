// The capture woken by the pedalboard's event device: a FIFO stands in for the device (it carries
// the same records; every ioctl fails on it, so the capture takes each change's moment from its
// clock unless the test says the FIFO's records are stamped), a virtual joystick holds the
// buttons SDL reads, and a clock moved by hand ends the chord window. The capture is driven as
// the pedal thread drives it: woken when the device is readable, reached when its moment is due.
#include "FakeCaptureClock.h"
#include "PedalFixture.h"
#include "devices/pedals/PedalCapture.h"
#include "devices/pedals/PedalWorker.h"
#include "devices/pedals/Pedalboard.h"
#include "devices/pedals/SdlJoystickBackend.h"

#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
using namespace pedaltest;
using namespace std::chrono_literals;

namespace {

constexpr auto kDown = PedalEventKind::Pressed;
constexpr auto kUp = PedalEventKind::Released;
constexpr int kWindowMs = 10;

// SDL's joystick, read from the event device at `path`.
class SdlWithEventDevice final : public JoystickBackend {
public:
    explicit SdlWithEventDevice(std::string path) : path_(std::move(path)) {}
    std::uint32_t DriverCount() override { return sdl_.DriverCount(); }
    ProbeResult ProbeJoystick(std::uint32_t id) override { return sdl_.ProbeJoystick(id); }
    bool ReadCaps(std::uint32_t id, JoystickCaps& caps) override { return sdl_.ReadCaps(id, caps); }
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override {
        ++reads;
        return sdl_.SampleButtons(id);
    }
    // SDL's changes, after those a test says the device told before them (SDL's virtual
    // joystick tells only the change since the last reading, where its evdev driver tells each).
    bool ReadChanges(std::uint32_t id, ButtonChanges& changes) override {
        ++reads;
        ButtonChanges sdl;
        const bool read = sdl_.ReadChanges(id, sdl);
        changes.Clear();
        for (const std::uint32_t state : toldBefore)
            changes.Add(state);
        toldBefore.clear();
        for (std::size_t i = 0; i < sdl.count; ++i)
            changes.Add(sdl.states[i]);
        return read;
    }
    std::optional<std::string> EventDevicePath(std::uint32_t) override {
        if (path_.empty())
            return std::nullopt;
        return path_;
    }
    // The joystick is read through no event device from now on.
    void LoseEventDevice() { path_.clear(); }
    std::optional<JoystickIdentity> Identity(std::uint32_t id) override {
        return sdl_.Identity(id);
    }
    bool Reopen(std::uint32_t id, const JoystickIdentity& identity) override {
        return sdl_.Reopen(id, identity);
    }
    void Release(std::uint32_t id) override { sdl_.Release(id); }
    void LeaveThread() override { sdl_.LeaveThread(); }

    std::atomic<int> reads{0}; // button reads: each is a wake-up of the capture
    // States the device went through before the next reading, as SDL tells a tap that came and
    // went while the program was busy.
    std::vector<std::uint32_t> toldBefore;

private:
    SdlJoystickBackend sdl_;
    std::string path_;
};

// A pedal's change at a moment, in ms after the test's start.
struct Step {
    double ms;
    int pedal;
    bool down;
};
// An event expected at a moment.
struct Expected {
    Posted event;
    double ms;
};

bool operator==(const Expected& a, const Expected& b) {
    return a.event == b.event && std::abs(a.ms - b.ms) < 1e-3;
}
void PrintTo(const Expected& e, std::ostream* os) {
    PrintTo(e.event, os);
    *os << " at " << e.ms << " ms";
}

// A FIFO standing in for the event device, and a virtual joystick.
class EventDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-event-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fifo = dir / "event-device";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        joystick = std::make_unique<VirtualJoystick>(4);
        ASSERT_TRUE(joystick->Ready());
    }
    void TearDown() override {
        joystick.reset();
        if (writer >= 0)
            close(writer);
        std::filesystem::remove_all(dir);
    }
    // The write end; the read end must be open by then.
    void OpenWriter() {
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
    }
    std::chrono::steady_clock::time_point At(double ms) const {
        return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double, std::milli>(ms));
    }
    // One record, stamped `ms` after the start as the kernel would stamp it.
    input_event Record(std::uint16_t type, std::uint16_t code, std::int32_t value,
                       double ms = 0) const {
        input_event record{};
        const auto us =
            std::chrono::duration_cast<std::chrono::microseconds>(At(ms).time_since_epoch())
                .count();
        record.input_event_sec = us / 1'000'000;
        record.input_event_usec = us % 1'000'000;
        record.type = type;
        record.code = code;
        record.value = value;
        return record;
    }
    void WriteRecord(std::uint16_t type, std::uint16_t code, std::int32_t value, double ms = 0) {
        const input_event record = Record(type, code, value, ms);
        ASSERT_EQ(write(writer, &record, sizeof record), static_cast<ssize_t>(sizeof record));
    }
    // The key record of a pedal's change, then the report's end, as evdev gives them.
    void WriteChange(int pedal, bool down, double ms = 0) {
        WriteRecord(EV_KEY, static_cast<std::uint16_t>(BTN_TRIGGER + pedal - 1), down ? 1 : 0, ms);
        WriteRecord(EV_SYN, SYN_REPORT, 0, ms);
    }

    std::filesystem::path dir, fifo;
    std::unique_ptr<VirtualJoystick> joystick;
    int writer = -1;
    std::chrono::steady_clock::time_point start =
        std::chrono::steady_clock::time_point(std::chrono::seconds(1000));
};

// The capture alone, on a clock moved by hand.
class EventCaptureTest : public EventDeviceTest {
protected:
    void StartCapture(int windowMs = kWindowMs, bool stamped = false) {
        clock.now = start;
        backend = std::make_unique<SdlWithEventDevice>(fifo);
        ASSERT_EQ(backend->ProbeJoystick(0), ProbeResult::Found);
        PedalEventDevice::Opening opening;
        auto device = PedalEventDevice::Open(fifo, opening, stamped);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(opening.stamped, stamped);
        capture = std::make_unique<PedalCapture>(*backend, 0, windowMs, std::move(device), clock,
                                                 events.Listener());
        ASSERT_TRUE(capture->OnEvents());
        ASSERT_NO_FATAL_FAILURE(OpenWriter());
    }
    // Wakes the capture while its device has something to read, as the pedal thread's loop does.
    void Wake() {
        for (;;) {
            pollfd ready{capture->WakeFd(), POLLIN, 0};
            if (ready.fd < 0 || poll(&ready, 1, 0) <= 0)
                return;
            capture->Woken();
        }
    }
    // The pedal goes down or up at that moment, and the device tells of it as evdev does;
    // returns once the capture has read it.
    void Apply(const Step& step) {
        RunUntil(step.ms);
        joystick->Set(step.pedal, step.down);
        WriteChange(step.pedal, step.down);
        Wake();
    }
    // Moves the clock on to `ms`, reaching the capture at each moment due on the way, as a
    // punctual loop would.
    void RunUntil(double ms) {
        while (capture->Due() && *capture->Due() <= At(ms)) {
            clock.AdvanceTo(std::max(clock.now, *capture->Due()));
            capture->Reach(clock.now);
        }
        clock.AdvanceTo(At(ms));
    }
    std::vector<Expected> Got() const {
        std::vector<Expected> got;
        for (std::size_t i = 0; i < events.got.size(); ++i)
            got.push_back(
                {events.got[i],
                 std::chrono::duration<double, std::milli>(events.times[i] - start).count()});
        return got;
    }

    FakeCaptureClock clock;
    std::unique_ptr<SdlWithEventDevice> backend;
    EventRecorder events;
    std::unique_ptr<PedalCapture> capture;
};

struct WindowCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expected> events; // with everything up and settled again at the end
    std::vector<int> sends;       // the buttons the press rule sends for those events
    int windowMs = kWindowMs;
};
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class ChordWindowTest : public EventCaptureTest,
                        public ::testing::WithParamInterface<WindowCase> {};

// The press is reported at the window's end, one period after the first pedal: the largest
// combination down at one moment inside it. What follows is reported as it comes, except the
// last pedal's release: it waits until all pedals stayed up for the settle time (the window, at
// most 20 ms), stamped with the lift plus that time, and a pedal down meanwhile calls it off.
TEST_P(ChordWindowTest, OnePressPerPressHoweverTheSwitchesBounce) {
    ASSERT_NO_FATAL_FAILURE(StartCapture(GetParam().windowMs));
    for (const Step& step : GetParam().steps)
        ASSERT_NO_FATAL_FAILURE(Apply(step));
    RunUntil(1000);
    EXPECT_EQ(Got(), GetParam().events);
    EXPECT_EQ(ButtonsSent(events.got), GetParam().sends);
    EXPECT_FALSE(capture->Due()) << "something is left due";
}

INSTANTIATE_TEST_SUITE_P(
    EventCapture, ChordWindowTest,
    ::testing::Values(
        WindowCase{"SecondPedalJustInside",
                   {{0, 1, true}, {9.9, 2, true}, {40, 1, false}, {41, 2, false}},
                   {{{kDown, 0x0303}, 10}, {{kUp, 0x0102}, 40}, {{kUp, 0x0200}, 51}},
                   {3}},
        WindowCase{"SecondPedalJustOutside",
                   {{0, 1, true}, {10.1, 2, true}, {40, 1, false}, {40, 2, false}},
                   {{{kDown, 0x0101}, 10},
                    {{kDown, 0x0203}, 10.1},
                    {{kUp, 0x0102}, 40},
                    {{kUp, 0x0200}, 50}},
                   {1}},
        WindowCase{"BounceAtThePress",
                   {{0, 2, true},
                    {0.3, 2, false},
                    {0.6, 2, true},
                    {1, 2, false},
                    {1.4, 2, true},
                    {50, 2, false}},
                   {{{kDown, 0x0202}, 10}, {{kUp, 0x0200}, 60}},
                   {2}},
        // The release's moment is the last lift's.
        WindowCase{"BounceAtTheRelease",
                   {{0, 2, true},
                    {50, 2, false},
                    {50.4, 2, true},
                    {50.8, 2, false},
                    {51.5, 2, true},
                    {52, 2, false}},
                   {{{kDown, 0x0202}, 10}, {{kUp, 0x0200}, 62}},
                   {2}},
        WindowCase{"RePressAfterTheSettle",
                   {{0, 2, true}, {30, 2, false}, {40.5, 2, true}, {70, 2, false}},
                   {{{kDown, 0x0202}, 10},
                    {{kUp, 0x0200}, 40},
                    {{kDown, 0x0202}, 50.5},
                    {{kUp, 0x0200}, 80}},
                   {2, 2}},
        WindowCase{"RePressInsideTheSettle",
                   {{0, 2, true}, {30, 2, false}, {39.5, 2, true}, {70, 2, false}},
                   {{{kDown, 0x0202}, 10}, {{kUp, 0x0200}, 80}},
                   {2}},
        // Another pedal inside the settle is the foot back at once: this press goes on.
        WindowCase{"OtherPedalInsideTheSettle",
                   {{0, 4, true}, {12, 4, false}, {12.5, 1, true}, {30, 1, false}},
                   {{{kDown, 0x0808}, 10},
                    {{kDown, 0x0101}, 12.5},
                    {{kUp, 0x0801}, 12.5},
                    {{kUp, 0x0100}, 40}},
                   {8}},
        // A long window is for slow chords; its settle stays at 20 ms.
        WindowCase{"RePressAfterTheLongestSettle",
                   {{0, 2, true}, {40, 2, false}, {61, 2, true}, {80, 2, false}},
                   {{{kDown, 0x0202}, 30},
                    {{kUp, 0x0200}, 60},
                    {{kDown, 0x0202}, 91},
                    {{kUp, 0x0200}, 100}},
                   {2, 2},
                   30},
        // A tap is not lost: its pedal at the window's end, its release settled from its lift.
        WindowCase{"SingleTap",
                   {{0, 3, true}, {4, 3, false}},
                   {{{kDown, 0x0404}, 10}, {{kUp, 0x0400}, 14}},
                   {4}},
        WindowCase{"ChordTappedAndLetGoPedalByPedal",
                   {{0, 1, true}, {1, 2, true}, {6, 1, false}, {6.5, 2, false}},
                   {{{kDown, 0x0303}, 10}, {{kUp, 0x0300}, 16.5}},
                   {3}},
        WindowCase{"ChordHalfReleasedInsideTheWindow",
                   {{0, 1, true}, {1, 2, true}, {6, 1, false}, {40, 2, false}},
                   {{{kDown, 0x0303}, 10}, {{kUp, 0x0102}, 10}, {{kUp, 0x0200}, 50}},
                   {3}},
        // One pedal up and another down within the window, never both: the one ended on.
        WindowCase{"Roll",
                   {{0, 1, true}, {3, 1, false}, {5, 2, true}, {30, 2, false}},
                   {{{kDown, 0x0202}, 10}, {{kUp, 0x0200}, 40}},
                   {2}},
        // After the report a pedal that flips while another is held sends nothing.
        WindowCase{"FlipWhileHeld",
                   {{0, 1, true},
                    {20, 2, true},
                    {20.3, 2, false},
                    {20.6, 2, true},
                    {40, 1, false},
                    {45, 2, false}},
                   {{{kDown, 0x0101}, 10},
                    {{kDown, 0x0203}, 20},
                    {{kUp, 0x0201}, 20.3},
                    {{kDown, 0x0203}, 20.6},
                    {{kUp, 0x0102}, 40},
                    {{kUp, 0x0200}, 55}},
                   {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A change still waiting on the device when the window's or the settle's end comes (the
// program was busy) happened before it: a pedal joins the window's chord, and a bounce calls
// the release off.
TEST_F(EventCaptureTest, ChangesWaitingAtTheEndBelongToWhatEnds) {
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    ASSERT_NO_FATAL_FAILURE(Apply({0, 1, true}));
    joystick->Set(2, true);
    WriteChange(2, true);
    RunUntil(10);
    ASSERT_NO_FATAL_FAILURE(Apply({30, 1, false}));
    ASSERT_NO_FATAL_FAILURE(Apply({30.5, 2, false}));
    joystick->Set(2, true);
    WriteChange(2, true);
    RunUntil(40.5);
    ASSERT_NO_FATAL_FAILURE(Apply({50, 2, false}));
    RunUntil(1000);
    EXPECT_EQ(Got(), (std::vector<Expected>{
                         {{kDown, 0x0303}, 10}, {{kUp, 0x0102}, 30}, {{kUp, 0x0200}, 60}}));
    EXPECT_EQ(ButtonsSent(events.got), std::vector<int>{3});
}

// Nothing runs while no pedal moves: nothing is due, and the buttons are read once per report
// (the pedal thread waits on the device alone); the window's end reads them again only where a
// report came in meanwhile.
TEST_F(EventCaptureTest, IdleCaptureWaitsOnTheDeviceAlone) {
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    const int readsAtStart = backend->reads;
    EXPECT_FALSE(capture->Due());
    Wake();
    EXPECT_EQ(backend->reads, readsAtStart);
    ASSERT_NO_FATAL_FAILURE(Apply({5000, 1, true}));
    EXPECT_EQ(capture->Due(), At(5010));
    EXPECT_EQ(backend->reads, readsAtStart + 1);
    RunUntil(5010);
    EXPECT_FALSE(capture->Due());
    EXPECT_EQ(backend->reads, readsAtStart + 1);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0101}, 5010}}));
}

// A report is read once it has ended: a device (here the FIFO's writer) that hands the key
// record over before the report's end wakes the capture without a reading, and the end brings
// the one reading of the report.
TEST_F(EventCaptureTest, AReportIsReadOnceItHasEnded) {
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    const int readsAtStart = backend->reads;
    joystick->Set(1, true);
    joystick->Set(2, true);
    WriteRecord(EV_KEY, BTN_TRIGGER, 1);
    Wake();
    WriteRecord(EV_KEY, BTN_THUMB, 1);
    Wake();
    EXPECT_EQ(backend->reads, readsAtStart);
    EXPECT_FALSE(capture->Due());
    WriteRecord(EV_SYN, SYN_REPORT, 0);
    Wake();
    EXPECT_EQ(backend->reads, readsAtStart + 1);
    RunUntil(100);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0303}, 10}}));
}

// A FIFO standing in for the device may cut a record where a write ended: the part waits for
// the rest, and the records read whole.
TEST_F(EventCaptureTest, ARecordCutByTheFifoIsReadWhole) {
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    joystick->Set(1, true);
    const input_event records[] = {Record(EV_KEY, BTN_TRIGGER, 1), Record(EV_SYN, SYN_REPORT, 0)};
    const auto* bytes = reinterpret_cast<const unsigned char*>(records);
    // Within the second record, after its type and code.
    const std::size_t cut = sizeof(input_event) + offsetof(input_event, value);
    ASSERT_EQ(write(writer, bytes, cut), static_cast<ssize_t>(cut));
    Wake();
    EXPECT_FALSE(capture->Due()) << "the report has not ended yet";
    ASSERT_EQ(write(writer, bytes + cut, sizeof records - cut),
              static_cast<ssize_t>(sizeof records - cut));
    Wake();
    RunUntil(100);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0101}, 10}}));
}

// The writer of a FIFO may come and go (a device node never ends); the next one is heard.
TEST_F(EventCaptureTest, AWriterThatComesAgainIsHeard) {
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    close(writer);
    Wake();
    ASSERT_NO_FATAL_FAILURE(OpenWriter());
    ASSERT_NO_FATAL_FAILURE(Apply({100, 2, true}));
    RunUntil(200);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0202}, 110}}));
}

// A tap that came and went while the program was busy (the buttons are up again when it reads
// them) is not lost: SDL tells its changes in order, and the window reports its combination.
TEST_F(EventCaptureTest, TapOverBeforeTheReadingIsNotLost) {
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    backend->toldBefore = {0x2, 0x0};
    WriteChange(2, true);
    WriteChange(2, false);
    Wake();
    RunUntil(100);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0202}, 10}, {{kUp, 0x0200}, 10}}));
}

// Several changes in one reading (the pedal thread late by more than a window), each with the
// device's own stamp: pedal 1 down, pedal 2 added 30 ms later and pedal 1 let go 10 ms after
// that is pedal 1's press, not the chord of both.
TEST_F(EventCaptureTest, EachChangeOfAReadingKeepsItsOwnStamp) {
    ASSERT_NO_FATAL_FAILURE(StartCapture(kWindowMs, /*stamped=*/true));
    backend->toldBefore = {0x1, 0x3};
    joystick->Set(2, true);
    WriteChange(1, true, 0);
    WriteChange(2, true, 30);
    WriteChange(1, false, 40);
    clock.AdvanceTo(At(50));
    Wake();
    joystick->Set(2, false);
    WriteChange(2, false, 60);
    clock.AdvanceTo(At(61));
    Wake();
    RunUntil(1000);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0101}, 10},
                                            {{kDown, 0x0203}, 30},
                                            {{kUp, 0x0102}, 40},
                                            {{kUp, 0x0200}, 70}}));
    EXPECT_EQ(ButtonsSent(events.got), std::vector<int>{1});
}

// The kernel dropped records for this reader (SYN_DROPPED): the stamps it kept no longer pair
// with the changes SDL tells, so that reading's changes stand at the reading's moment; the
// report after the drop is stamped again.
TEST_F(EventCaptureTest, AfterDroppedRecordsTheReadingStandsAtItsMoment) {
    ASSERT_NO_FATAL_FAILURE(StartCapture(kWindowMs, /*stamped=*/true));
    joystick->Set(1, true);
    joystick->Set(2, true);
    WriteChange(1, true, 0);
    WriteRecord(EV_KEY, BTN_THUMB, 1, 3);
    WriteRecord(EV_SYN, SYN_DROPPED, 0, 3);
    WriteRecord(EV_KEY, BTN_THUMB2, 1, 4); // what came until the report's end is not trusted
    WriteRecord(EV_SYN, SYN_REPORT, 0, 4);
    clock.AdvanceTo(At(50));
    Wake();
    RunUntil(100);
    joystick->Set(1, false);
    joystick->Set(2, false);
    WriteChange(1, false, 100);
    WriteChange(2, false, 101);
    clock.AdvanceTo(At(105));
    Wake();
    RunUntil(1000);
    EXPECT_EQ(Got(), (std::vector<Expected>{
                         {{kDown, 0x0303}, 60}, {{kUp, 0x0102}, 100}, {{kUp, 0x0200}, 111}}));
}

// SDL's own driver tells several changes of one reading in order: two pedals that went down
// together come as two changes, the state after each.
TEST(SdlReadChanges, GivesEveryChangeOfAReadingInOrder) {
    VirtualJoystick joystick(4);
    ASSERT_TRUE(joystick.Ready());
    SdlJoystickBackend sdl;
    ASSERT_EQ(sdl.ProbeJoystick(0), ProbeResult::Found);
    ButtonChanges changes;
    const auto states = [&changes] {
        return std::vector<std::uint32_t>(changes.states.begin(),
                                          changes.states.begin() +
                                              static_cast<std::ptrdiff_t>(changes.count));
    };
    ASSERT_TRUE(sdl.ReadChanges(0, changes));
    EXPECT_EQ(states(), (std::vector<std::uint32_t>{0x0}));
    joystick.Set(1, true);
    joystick.Set(2, true);
    ASSERT_TRUE(sdl.ReadChanges(0, changes));
    EXPECT_EQ(states(), (std::vector<std::uint32_t>{0x1, 0x3}));
    joystick.Set(1, false);
    ASSERT_TRUE(sdl.ReadChanges(0, changes));
    EXPECT_EQ(states(), (std::vector<std::uint32_t>{0x2}));
    // Nothing else reaches SDL's queue: a reading takes its own events only.
    joystick.Set(2, false);
    SDL_JoystickUpdate();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP), 0);
    sdl.Release(0);
    EXPECT_FALSE(sdl.ReadChanges(0, changes));
}

// A button beyond the fourth came from a key record too: its change is a step that leaves the
// four pedals as they were, so that the steps and the records pair one to one.
TEST(SdlReadChanges, AFifthButtonsChangeIsAStepOfItsOwn) {
    VirtualJoystick joystick(6);
    ASSERT_TRUE(joystick.Ready());
    SdlJoystickBackend sdl;
    ASSERT_EQ(sdl.ProbeJoystick(0), ProbeResult::Found);
    ButtonChanges changes;
    joystick.Set(1, true);
    joystick.Set(5, true);
    ASSERT_TRUE(sdl.ReadChanges(0, changes));
    ASSERT_EQ(changes.count, 2u);
    EXPECT_EQ(changes.states[0], 0x1u);
    EXPECT_EQ(changes.states[1], 0x1u);
}

// More button events in one reading than SDL hands over at once (a bouncing board of many
// buttons): every one is a step, in order.
TEST(SdlReadChanges, MoreChangesThanOneBatchAreEachAStep) {
    constexpr int kButtons = 40;
    VirtualJoystick joystick(kButtons);
    ASSERT_TRUE(joystick.Ready());
    SdlJoystickBackend sdl;
    ASSERT_EQ(sdl.ProbeJoystick(0), ProbeResult::Found);
    ButtonChanges changes;
    for (int button = 1; button <= kButtons; ++button)
        joystick.Set(button, true);
    ASSERT_TRUE(sdl.ReadChanges(0, changes));
    ASSERT_EQ(changes.count, std::size_t{kButtons});
    EXPECT_FALSE(changes.merged);
    for (std::size_t i = 0; i < changes.count; ++i)
        EXPECT_EQ(changes.states[i], i < 4 ? (2u << i) - 1 : 0xFu) << "step " << i;
}

// Another joystick's buttons are no step of the pedalboard's, and change none of its pedals:
// SDL's queue holds every open joystick's events.
TEST(SdlReadChanges, AnotherJoysticksButtonsAreNoneOfItsSteps) {
    VirtualJoystick joystick(4);
    ASSERT_TRUE(joystick.Ready());
    VirtualJoystick other(4, "Another joystick");
    ASSERT_TRUE(other.Attached());
    SdlJoystickBackend sdl;
    ASSERT_EQ(sdl.ProbeJoystick(0), ProbeResult::Found);
    ButtonChanges changes;
    ASSERT_TRUE(sdl.ReadChanges(0, changes));
    other.Set(1, true);
    other.Set(3, true);
    joystick.Set(2, true);
    ASSERT_TRUE(sdl.ReadChanges(0, changes));
    ASSERT_EQ(changes.count, 1u);
    EXPECT_EQ(changes.states[0], 0x2u);
    other.Set(1, false);
    ASSERT_TRUE(sdl.ReadChanges(0, changes));
    ASSERT_EQ(changes.count, 1u);
    EXPECT_EQ(changes.states[0], 0x2u) << "no change: the reading's state as it stands";
}

// More changes than a reading has room for are merged into its last step: the state it ends
// in stays right, and the reading allocates nothing.
TEST(ButtonChangesTest, MoreThanFitAreMergedIntoTheLast) {
    ButtonChanges changes;
    for (std::uint32_t i = 0; i < ButtonChanges::kRoom + 5; ++i)
        changes.Add(i & 0xF);
    EXPECT_EQ(changes.count, ButtonChanges::kRoom);
    EXPECT_TRUE(changes.merged);
    EXPECT_EQ(changes.Last(), (ButtonChanges::kRoom + 4) & 0xF);
    changes.Clear();
    EXPECT_EQ(changes.count, 0u);
    EXPECT_FALSE(changes.merged);
}

// A pedal already down when the capture starts is not a press; its release is still seen.
TEST_F(EventCaptureTest, PedalHeldAtStartIsNoPress) {
    joystick->Set(1, true);
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    EXPECT_EQ(capture->Baseline(), 0x1u);
    ASSERT_NO_FATAL_FAILURE(Apply({5, 1, false}));
    ASSERT_NO_FATAL_FAILURE(Apply({30, 2, true}));
    RunUntil(100);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kUp, 0x0100}, 15}, {{kDown, 0x0202}, 40}}));
}

// A re-arm starts the capture afresh from the pedals down: a window under way is dropped, and
// the pedals it returns are what the press rule takes as no press.
TEST_F(EventCaptureTest, RebaselineDropsAWindowUnderWay) {
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    ASSERT_NO_FATAL_FAILURE(Apply({0, 1, true}));
    ASSERT_NO_FATAL_FAILURE(Apply({2, 2, true}));
    EXPECT_EQ(capture->Rebaseline(), 0x3u);
    EXPECT_FALSE(capture->Due());
    ASSERT_NO_FATAL_FAILURE(Apply({30, 2, false}));
    ASSERT_NO_FATAL_FAILURE(Apply({40, 1, false}));
    RunUntil(1000);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kUp, 0x0201}, 30}, {{kUp, 0x0100}, 50}}));
}

// The whole pedal path on the FIFO and the steady clock, with the pedal thread.
class EventPedalboardTest : public EventDeviceTest {
protected:
    void Detect() {
        auto owned = std::make_unique<SdlWithEventDevice>(fifo);
        backend = owned.get();
        pedalboard = std::make_unique<Pedalboard>(std::move(owned));
        pedalboard->Detect(messages.Listener());
        ASSERT_TRUE(messages.texts.empty());
        // The pedalboard holds the read end from the detection on, so the write end opens.
        ASSERT_NO_FATAL_FAILURE(OpenWriter());
        seen.emplace(*pedalboard);
    }
    void StartCapture(std::int32_t period = kWindowMs) {
        pedalboard->StartCapture(period, sink, std::nullopt);
        pedalboard->HandOver(EveryButtonSends(), SnapshotChange::NewPreset);
        // Taken in once the pedal thread has answered a command sent after it.
        ASSERT_TRUE(pedalboard->SendHeldReleases());
        ASSERT_TRUE(pedalboard->CapturesOnEvents());
    }
    void TearDown() override {
        if (pedalboard)
            pedalboard->Release();
        pedalboard.reset();
        EventDeviceTest::TearDown();
    }
    void Press(int pedal) {
        joystick->Set(pedal, true);
        WriteChange(pedal, true);
    }
    // The joystick detached, told as a real device tells it; returns once the pedalboard said
    // it is lost.
    void Unplug() {
        joystick->Detach();
        WriteRecord(EV_SYN, SYN_REPORT, 0);
        ASSERT_TRUE(PumpUntil([&] { return seen->lost == 1; }));
    }
    // A joystick of the same identity attached again; returns once the pedalboard took it back.
    void PlugBackIn() {
        joystick = std::make_unique<VirtualJoystick>(4);
        ASSERT_TRUE(joystick->Ready());
        ASSERT_TRUE(PumpUntil([&] { return seen->back == 1; }));
    }

    SdlWithEventDevice* backend = nullptr;
    ProblemRecorder messages;
    RecordingSink sink;
    std::unique_ptr<Pedalboard> pedalboard;
    std::optional<SignalCounter> seen;
};

// Woken by the device, the pedal thread sends the press's message once the window has passed.
TEST_F(EventPedalboardTest, APressReachesTheOutputFromThePedalThread) {
    ASSERT_NO_FATAL_FAILURE(Detect());
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    Press(3);
    ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 1; }));
    EXPECT_EQ(ButtonsOf(sink.Words()), std::vector<int>{4});
    ASSERT_TRUE(PumpUntil([&] { return seen->indicator == std::vector<int>{3}; }));
}

// Unplugged, the device tells of it (a real one fails its read; here the wake finds SDL's
// joystick gone); plugged back in, it is captured on events again.
TEST_F(EventPedalboardTest, UnpluggedAndBackIsCapturedOnEventsAgain) {
    ASSERT_NO_FATAL_FAILURE(Detect());
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    ASSERT_NO_FATAL_FAILURE(Unplug());
    EXPECT_FALSE(pedalboard->CapturesOnEvents());
    ASSERT_NO_FATAL_FAILURE(PlugBackIn());
    EXPECT_TRUE(pedalboard->CapturesOnEvents());
    Press(3);
    ASSERT_TRUE(PumpUntil([&] { return sink.Count() == 1; }));
    EXPECT_EQ(ButtonsOf(sink.Words()), std::vector<int>{4});
}

// Back without an event device, the pedalboard is sampled, at no period shorter than sampling
// allows, though the window it had on events was shorter; the About box follows.
TEST_F(EventPedalboardTest, BackWithoutItsEventDeviceIsSampledAtTheSamplingFloor) {
    ASSERT_NO_FATAL_FAILURE(Detect());
    ASSERT_NO_FATAL_FAILURE(StartCapture(5));
    ASSERT_EQ(pedalboard->CapturePeriodMs(), 5);
    ASSERT_NO_FATAL_FAILURE(Unplug());
    backend->LoseEventDevice();
    ASSERT_NO_FATAL_FAILURE(PlugBackIn());
    EXPECT_FALSE(pedalboard->CapturesOnEvents());
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 10);
    EXPECT_EQ(pedalboard->UsablePeriodMs(), 10);
}

// Nothing runs while no pedal moves: the pedal thread reads the buttons only when woken.
TEST_F(EventPedalboardTest, AnIdlePedalThreadReadsNothing) {
    ASSERT_NO_FATAL_FAILURE(Detect());
    ASSERT_NO_FATAL_FAILURE(StartCapture());
    const int readsAtStart = backend->reads;
    PumpFor(100);
    EXPECT_EQ(backend->reads, readsAtStart);
}

struct EventPeriodCase {
    std::int32_t configured;
    int used;
};
class EventPeriodTest : public EventPedalboardTest,
                        public ::testing::WithParamInterface<EventPeriodCase> {};

// On events the shortest period is 5 ms; the rest of the clamp is the sampling capture's.
TEST_P(EventPeriodTest, WindowKeepsPeriodInRange) {
    ASSERT_NO_FATAL_FAILURE(Detect());
    EXPECT_EQ(pedalboard->Period().Kind(), CaptureKind::OnEvents);
    EXPECT_EQ(pedalboard->DetectedPeriod()->DefaultMs(), 10);
    ASSERT_NO_FATAL_FAILURE(StartCapture(GetParam().configured));
    EXPECT_EQ(pedalboard->CapturePeriodMs(), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(EventCapture, EventPeriodTest,
                         ::testing::Values(EventPeriodCase{0, 5}, EventPeriodCase{-5, 5},
                                           EventPeriodCase{3, 5}, EventPeriodCase{7, 7},
                                           EventPeriodCase{10, 10}, EventPeriodCase{100000, 1000}));

// Anything but an event device or a FIFO leaves the capture sampling; the log is told why.
TEST(EventDeviceOpen, OnlyAnEventDeviceOrAFifoIsTaken) {
    using Outcome = PedalEventDevice::Opening::Outcome;
    PedalEventDevice::Opening opening;
    EXPECT_EQ(PedalEventDevice::Open("", opening), nullptr);
    EXPECT_EQ(opening.outcome, Outcome::NoPath);
    EXPECT_EQ(PedalEventDevice::Open("/nonexistent/event0", opening), nullptr);
    EXPECT_EQ(opening.outcome, Outcome::CannotOpen);
    EXPECT_EQ(opening.error, ENOENT);
    EXPECT_EQ(PedalEventDevice::Open("/dev/null", opening), nullptr); // not evdev
    EXPECT_EQ(opening.outcome, Outcome::NotEventDevice);
    char file[] = "/tmp/quorvane-plain-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(PedalEventDevice::Open(file, opening), nullptr);
    EXPECT_EQ(opening.outcome, Outcome::NotEventDevice);
    unlink(file);
}

} // namespace
