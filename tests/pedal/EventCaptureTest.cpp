// The capture woken by the pedalboard's event device: a FIFO stands in for the device (it carries
// the same records; every ioctl fails on it, so the capture takes each change's moment from its
// clock), a virtual joystick holds the buttons SDL reads, and a clock moved by hand ends the
// chord window.
#include "FakeCaptureClock.h"
#include "PedalFixture.h"
#include "devices/pedals/PedalCapture.h"
#include "devices/pedals/Pedalboard.h"
#include "devices/pedals/SdlJoystickBackend.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <memory>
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
    // SDL's changes, after those a test says the device told before them.
    std::optional<std::vector<std::uint32_t>> ReadChanges(std::uint32_t id) override {
        ++reads;
        auto changes = sdl_.ReadChanges(id);
        if (changes)
            changes->insert(changes->begin(), toldBefore.begin(), toldBefore.end());
        toldBefore.clear();
        return changes;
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

    int reads = 0; // button reads: each is a wake-up of the capture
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

class EventCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-event-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        fifo = dir / "event-device";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        joystick = std::make_unique<VirtualJoystick>(4);
        ASSERT_TRUE(joystick->Ready());
        auto clockOwned = std::make_unique<FakeCaptureClock>();
        clock = clockOwned.get();
        start = clock->now;
        auto backendOwned = std::make_unique<SdlWithEventDevice>(fifo);
        backend = backendOwned.get();
        pedalboard = std::make_unique<Pedalboard>(std::move(backendOwned), std::move(clockOwned));
        pedalboard->Detect(messages.Listener());
        ASSERT_TRUE(messages.texts.empty());
        // The capture holds the read end from the detection on, so the write end opens.
        writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        window.Listen(*pedalboard);
    }
    void TearDown() override {
        if (pedalboard)
            pedalboard->StopCapture();
        pedalboard.reset();
        joystick.reset();
        if (writer >= 0)
            close(writer);
        std::filesystem::remove_all(dir);
    }

    void StartCapture(std::int32_t period = kWindowMs) {
        pedalboard->StartCapture(period);
        ASSERT_TRUE(pedalboard->CapturesOnEvents());
    }
    std::chrono::steady_clock::time_point At(double ms) const {
        return start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double, std::milli>(ms));
    }
    // The pedal goes down or up at that moment, and the device tells of it as evdev does (a
    // key event, then the report's end); returns once the capture has read it all.
    void Apply(const Step& step) {
        clock->AdvanceTo(At(step.ms));
        joystick->Set(step.pedal, step.down);
        WriteRecord(EV_KEY, static_cast<std::uint16_t>(BTN_TRIGGER + step.pedal - 1),
                    step.down ? 1 : 0);
        WriteRecord(EV_SYN, SYN_REPORT, 0);
        ASSERT_TRUE(PumpUntil([&] { return Unread() == 0; }));
    }
    void WriteRecord(std::uint16_t type, std::uint16_t code, std::int32_t value) {
        input_event record{};
        record.type = type;
        record.code = code;
        record.value = value;
        ASSERT_EQ(write(writer, &record, sizeof record), static_cast<ssize_t>(sizeof record));
    }
    // The joystick detached, told as a real device tells it; returns once the pedalboard said
    // it is lost.
    void Unplug() {
        QObject::connect(
            pedalboard.get(), &Pedalboard::PedalboardLost, [this] { ++lost; });
        QObject::connect(pedalboard.get(), &Pedalboard::PedalboardBack, [this] { ++back; });
        joystick->Detach();
        WriteRecord(EV_SYN, SYN_REPORT, 0);
        ASSERT_TRUE(PumpUntil([&] { return lost == 1; }));
    }
    // A joystick of the same identity attached again; returns once the pedalboard took it back.
    void PlugBackIn() {
        joystick = std::make_unique<VirtualJoystick>(4);
        ASSERT_TRUE(joystick->Ready());
        ASSERT_TRUE(PumpUntil([&] { return back == 1; }));
    }
    int Unread() const {
        int bytes = 0;
        ioctl(writer, FIONREAD, &bytes);
        return bytes;
    }
    // Moves the clock on to `ms` and delivers every event reported by then.
    void RunUntil(double ms) {
        clock->AdvanceTo(At(ms));
        QCoreApplication::sendPostedEvents();
    }
    std::vector<Expected> Got() const {
        std::vector<Expected> got;
        for (std::size_t i = 0; i < window.got.size(); ++i)
            got.push_back(
                {window.got[i],
                 std::chrono::duration<double, std::milli>(window.times[i] - start).count()});
        return got;
    }

    std::filesystem::path dir, fifo;
    std::unique_ptr<VirtualJoystick> joystick;
    FakeCaptureClock* clock = nullptr;
    std::chrono::steady_clock::time_point start;
    SdlWithEventDevice* backend = nullptr;
    std::unique_ptr<Pedalboard> pedalboard;
    int writer = -1;
    ProblemRecorder messages;
    Receiver window;
    int lost = 0, back = 0; // the pedalboard's reports since Unplug()
};

bool operator==(const Expected& a, const Expected& b) {
    return a.event == b.event && std::abs(a.ms - b.ms) < 1e-6;
}
void PrintTo(const Expected& e, std::ostream* os) {
    PrintTo(e.event, os);
    *os << " at " << e.ms << " ms";
}

struct WindowCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<Expected> events; // with everything up and settled again at the end
    std::vector<int> sends;       // the buttons the press rule sends for those events
    std::int32_t windowMs = kWindowMs;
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
    StartCapture(GetParam().windowMs);
    for (const Step& step : GetParam().steps)
        Apply(step);
    RunUntil(1000);
    EXPECT_EQ(Got(), GetParam().events);
    EXPECT_EQ(ButtonsSent(window.got), GetParam().sends);
    EXPECT_FALSE(clock->alarm) << "an alarm is left set";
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

// A change still waiting on the device when an alarm comes (the program was busy) happened
// before it: a pedal joins the window's chord, and a bounce calls the release off.
TEST_F(EventCaptureTest, ChangesWaitingAtTheAlarmBelongToWhatEnds) {
    StartCapture();
    Apply({0, 1, true});
    joystick->Set(2, true);
    WriteRecord(EV_KEY, BTN_THUMB, 1);
    WriteRecord(EV_SYN, SYN_REPORT, 0);
    RunUntil(10);
    ASSERT_TRUE(PumpUntil([&] { return Unread() == 0; }));
    Apply({30, 1, false});
    Apply({30.5, 2, false});
    joystick->Set(2, true);
    WriteRecord(EV_KEY, BTN_THUMB, 1);
    WriteRecord(EV_SYN, SYN_REPORT, 0);
    RunUntil(40.5);
    ASSERT_TRUE(PumpUntil([&] { return Unread() == 0; }));
    Apply({50, 2, false});
    RunUntil(1000);
    EXPECT_EQ(Got(), (std::vector<Expected>{
                         {{kDown, 0x0303}, 10}, {{kUp, 0x0102}, 30}, {{kUp, 0x0200}, 60}}));
    EXPECT_EQ(ButtonsSent(window.got), std::vector<int>{3});
}

// Nothing runs while no pedal moves: no alarm is set and the buttons are not read.
TEST_F(EventCaptureTest, IdleCaptureWakesNothing) {
    StartCapture();
    const int readsAtStart = backend->reads;
    PumpFor(50);
    RunUntil(5000);
    EXPECT_EQ(backend->reads, readsAtStart);
    EXPECT_FALSE(clock->alarm);
    Apply({5000, 1, true});
    EXPECT_TRUE(clock->alarm);
    RunUntil(5010);
    EXPECT_FALSE(clock->alarm);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0101}, 5010}}));
}

// The writer of a FIFO may come and go (a device node never ends); the next one is heard.
TEST_F(EventCaptureTest, AWriterThatComesAgainIsHeard) {
    StartCapture();
    close(writer);
    PumpFor(20);
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    Apply({100, 2, true});
    RunUntil(200);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0202}, 110}}));
}

// A tap that came and went while the program was busy (the buttons are up again when it reads
// them) is not lost: SDL tells its changes in order, and the window reports its combination.
TEST_F(EventCaptureTest, TapOverBeforeTheReadingIsNotLost) {
    StartCapture();
    backend->toldBefore = {0x2, 0x0};
    clock->AdvanceTo(At(0));
    WriteRecord(EV_KEY, BTN_THUMB, 1);
    WriteRecord(EV_SYN, SYN_REPORT, 0);
    WriteRecord(EV_KEY, BTN_THUMB, 0);
    WriteRecord(EV_SYN, SYN_REPORT, 0);
    ASSERT_TRUE(PumpUntil([&] { return Unread() == 0; }));
    RunUntil(100);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0202}, 10}, {{kUp, 0x0200}, 10}}));
}

// SDL's own driver tells several changes of one reading in order: two pedals that went down
// together come as two changes, the state after each.
TEST(SdlReadChanges, GivesEveryChangeOfAReadingInOrder) {
    VirtualJoystick joystick(4);
    ASSERT_TRUE(joystick.Ready());
    SdlJoystickBackend sdl;
    ASSERT_EQ(sdl.ProbeJoystick(0), ProbeResult::Found);
    EXPECT_EQ(sdl.ReadChanges(0), (std::vector<std::uint32_t>{0x0}));
    joystick.Set(1, true);
    joystick.Set(2, true);
    EXPECT_EQ(sdl.ReadChanges(0), (std::vector<std::uint32_t>{0x1, 0x3}));
    joystick.Set(1, false);
    EXPECT_EQ(sdl.ReadChanges(0), (std::vector<std::uint32_t>{0x2}));
    // Nothing else reaches SDL's queue: a reading takes its own events only.
    joystick.Set(2, false);
    SDL_JoystickUpdate();
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP), 0);
    sdl.Release(0);
    EXPECT_EQ(sdl.ReadChanges(0), std::nullopt);
}

// A pedal already down when the capture starts is not a press; its release is still seen.
TEST_F(EventCaptureTest, PedalHeldAtStartIsNoPress) {
    joystick->Set(1, true);
    StartCapture();
    Apply({5, 1, false});
    Apply({30, 2, true});
    RunUntil(100);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kUp, 0x0100}, 15}, {{kDown, 0x0202}, 40}}));
}

// Unplugged, the device tells of it (a real one fails its read; here the wake finds SDL's
// joystick gone); plugged back in, it is captured on events again.
TEST_F(EventCaptureTest, UnpluggedAndBackIsCapturedOnEventsAgain) {
    StartCapture();
    ASSERT_NO_FATAL_FAILURE(Unplug());
    EXPECT_FALSE(pedalboard->CapturesOnEvents());

    ASSERT_NO_FATAL_FAILURE(PlugBackIn());
    EXPECT_TRUE(pedalboard->CapturesOnEvents());
    Apply({100, 3, true});
    RunUntil(200);
    EXPECT_EQ(Got(), (std::vector<Expected>{{{kDown, 0x0404}, 110}}));
}

// Back without an event device, the pedalboard is sampled, at no period shorter than sampling
// allows, though the window it had on events was shorter; the About box follows.
TEST_F(EventCaptureTest, BackWithoutItsEventDeviceIsSampledAtTheSamplingFloor) {
    StartCapture(5);
    ASSERT_EQ(pedalboard->CapturePeriodMs(), 5);
    ASSERT_NO_FATAL_FAILURE(Unplug());
    backend->LoseEventDevice();
    ASSERT_NO_FATAL_FAILURE(PlugBackIn());
    EXPECT_FALSE(pedalboard->CapturesOnEvents());
    EXPECT_EQ(pedalboard->CapturePeriodMs(), 10);
    EXPECT_EQ(pedalboard->UsablePeriodMs(5), 10);
}

// A clock that can set no alarm could never end a window: the capture samples instead, at
// sampling's period, and the pedals are still heard.
TEST_F(EventCaptureTest, WithoutAlarmsTheCaptureSamples) {
    FakeCaptureClock noTimer;
    noTimer.ready = false;
    SdlJoystickBackend sdl;
    ASSERT_EQ(sdl.ProbeJoystick(0), ProbeResult::Found);
    std::vector<PedalEvent> got;
    PedalCapture capture(sdl, 0, 5, {}, PedalEventDevice::Open(fifo), noTimer,
                         [&got](const PedalEvent& event) { got.push_back(event); });
    EXPECT_TRUE(capture.Running());
    EXPECT_FALSE(capture.OnEvents());
    EXPECT_EQ(capture.PeriodMs(), 10);
    joystick->Set(3, true);
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got.front().pedalState, 0x0404u);
}

struct EventPeriodCase {
    std::int32_t configured;
    int used;
};
class EventPeriodTest : public EventCaptureTest,
                        public ::testing::WithParamInterface<EventPeriodCase> {};

// On events the shortest period is 5 ms; the rest of the clamp is the sampling capture's.
TEST_P(EventPeriodTest, WindowKeepsPeriodInRange) {
    EXPECT_EQ(pedalboard->Period().Kind(), CaptureKind::OnEvents);
    EXPECT_EQ(pedalboard->DetectedPeriod()->DefaultMs(), 10);
    StartCapture(GetParam().configured);
    EXPECT_EQ(pedalboard->CapturePeriodMs(), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(EventCapture, EventPeriodTest,
                         ::testing::Values(EventPeriodCase{0, 5}, EventPeriodCase{-5, 5},
                                           EventPeriodCase{3, 5}, EventPeriodCase{7, 7},
                                           EventPeriodCase{10, 10}, EventPeriodCase{100000, 1000}));

// Anything but an event device or a FIFO leaves the capture sampling.
TEST(EventDeviceOpen, OnlyAnEventDeviceOrAFifoIsTaken) {
    EXPECT_EQ(PedalEventDevice::Open(""), nullptr);
    EXPECT_EQ(PedalEventDevice::Open("/nonexistent/event0"), nullptr);
    EXPECT_EQ(PedalEventDevice::Open("/dev/null"), nullptr); // a character device, not evdev
    char file[] = "/tmp/quorvane-plain-XXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(PedalEventDevice::Open(file), nullptr);
    unlink(file);
}

} // namespace
