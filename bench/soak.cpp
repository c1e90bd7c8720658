// Soak run: random pedal activity on a virtual SDL pedalboard, sampled by the real capture at
// 1 ms, through the press rule and the MIDI port into a receiving JACK client.
//
// Checks, as it goes, that every press the press rule accepts (modelled here independently, on
// the reports the capture posted) reaches the client exactly once and in order; counts the press
// cycles of the feet that no sample saw (shorter than a late event loop's gap) and the loop's
// late ticks; and prints resident memory once a minute. Nothing here keeps a growing record, so
// what grows would be the program's own.
//
// Usage: quorvane_soak MINUTES   (JACK_DEFAULT_SERVER names a running server)
#include "JackReceiver.h"
#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "core/PedalHandler.h"
#include "devices/MidiPort.h"
#include "devices/Pedalboard.h"
#include "devices/SdlJoystickBackend.h"

#include <QCoreApplication>
#include <QTimer>
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

// Stands in for the program's routing of pedal events to the press rule; keeps, next to it,
// the press rule written out independently of PedalHandler, and the slots it expects to hear.
class Router : public QObject {
public:
    explicit Router(PedalHandler& handler) : handler_(handler) {}
    void Route(const PedalEvent& event) {
        ++reports;
        Model(event.pedalState);
        handler_.HandlePedals(event.pedalState);
    }
    void Model(std::uint32_t word) {
        const int c = static_cast<int>(word & 0xF);
        if (last_ != 0 && c != 0)
            return;
        if (c != 0) {
            expected.push_back(c - 1);
            ++accepted;
        }
        last_ = c;
    }
    long reports = 0;
    long accepted = 0;
    std::deque<int> expected; // accepted, not yet heard at the receiver

private:
    PedalHandler& handler_;
    int last_ = 0;
};

// Counts the words handed to the MIDI port.
class CountingSink : public ShortMessageSink {
public:
    explicit CountingSink(ShortMessageSink& port) : port_(port) {}
    void SendShortMessage(std::uint32_t word) override {
        ++handed;
        port_.SendShortMessage(word);
    }
    long handed = 0;

private:
    ShortMessageSink& port_;
};

// The real SDL joystick services, with the capture's shortest period lowered to 1 ms so the
// run can sample as fast as the soak asks (the program itself keeps 10 ms as the floor).
class FastSdlBackend final : public JoystickBackend {
public:
    std::uint32_t DriverCount() override { return sdl_.DriverCount(); }
    ProbeResult ProbeJoystick(std::uint32_t id) override { return sdl_.ProbeJoystick(id); }
    bool ReadCaps(std::uint32_t id, JoystickCaps& caps) override {
        const bool ok = sdl_.ReadCaps(id, caps);
        caps.shortestPeriodMs = 1;
        return ok;
    }
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override {
        return sdl_.SampleButtons(id);
    }
    void Release(std::uint32_t id) override { sdl_.Release(id); }

private:
    SdlJoystickBackend sdl_;
};

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 1.0;
    QCoreApplication app(argc, argv);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return std::fprintf(stderr, "SDL: %s\n", SDL_GetError()), 2;
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 0, 4, 0);
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    if (index != 0 || pad == nullptr)
        return std::fprintf(stderr, "virtual joystick: %s\n", SDL_GetError()), 2;

    test::JackReceiver receiver("soak-receiver");
    MidiPort port;
    const auto names = port.ListDevices();
    int device = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == receiver.InputPortName())
            device = static_cast<int>(i);
    if (device < 0)
        return std::fprintf(stderr, "receiver port not listed\n"), 2;
    if (!port.OpenDevice(static_cast<std::int16_t>(device)))
        return 2;
    CountingSink sink(port);

    // Slot i sends Note On, channel 1, note i: the received note tells the slot.
    AssignmentMap map;
    for (std::uint8_t i = 0; i < kAssignmentCount; ++i) {
        map.At(i) = Assignment{0, KindByte(MessageKind::NoteOn), i, 100, 0, 1};
        map.DeriveStatus(i);
    }
    PedalHandler handler(map, sink);

    Router router(handler);
    Pedalboard pedalboard(std::make_unique<FastSdlBackend>());
    pedalboard.Detect([](PedalboardProblem) {});
    QObject::connect(
        &pedalboard, &Pedalboard::PedalEventArrived, &router,
        [&router](const PedalEvent& event) { router.Route(event); }, Qt::QueuedConnection);
    pedalboard.StartCapture(1);
    std::printf("capture interval %d ms\n", pedalboard.CapturePeriodMs());

    // The pedals: chords of 1 to 4 pedals pressed and released with a few ms between pedals,
    // held and left up long enough (>= 3 periods) that every press cycle is sampled.
    std::atomic<bool> stop{false};
    std::atomic<long> cycles{0};
    std::thread feet([&] {
        std::mt19937 rng(12345);
        auto ms = [&](int lo, int hi) {
            return std::chrono::microseconds(
                std::uniform_int_distribution<int>(lo * 1000, hi * 1000)(rng));
        };
        while (!stop) {
            std::vector<int> chord;
            for (int b = 0; b < 4; ++b)
                if (rng() % 2)
                    chord.push_back(b);
            if (chord.empty())
                chord.push_back(static_cast<int>(rng() % 4));
            std::shuffle(chord.begin(), chord.end(), rng);
            for (int b : chord) {
                SDL_JoystickSetVirtualButton(pad, b, SDL_PRESSED);
                std::this_thread::sleep_for(ms(0, 3));
            }
            std::this_thread::sleep_for(ms(3, 40));
            std::shuffle(chord.begin(), chord.end(), rng);
            for (int b : chord) {
                SDL_JoystickSetVirtualButton(pad, b, SDL_RELEASED);
                std::this_thread::sleep_for(ms(0, 3));
            }
            ++cycles;
            std::this_thread::sleep_for(ms(3, 30));
        }
    });

    // Matches what arrived against what the rule accepted, as it goes, so nothing grows. A
    // message that skips ahead marks the ones it passed as lost; one that matches nothing
    // waiting is unexpected (a duplicate or a stray).
    long received = 0, lost = 0, unexpected = 0;
    auto check = [&] {
        for (const auto& m : receiver.TakeMessages()) {
            ++received;
            const int note = m.bytes.size() == 3 && m.bytes[0] == 0x90 ? m.bytes[1] : -1;
            const auto at = std::find(router.expected.begin(), router.expected.end(), note);
            if (at == router.expected.end()) {
                ++unexpected;
                continue;
            }
            lost += at - router.expected.begin();
            router.expected.erase(router.expected.begin(), at + 1);
        }
    };
    QTimer checker;
    QObject::connect(&checker, &QTimer::timeout, check);
    checker.start(100);

    // How late the event loop runs a 1 ms timer, the same loop the capture samples on: a press
    // cycle shorter than such a gap is not seen by any sample, which is sampling, not loss.
    long lateTicks = 0;
    Clock::duration worstGap{};
    auto lastTick = Clock::now();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        const auto gap = now - lastTick;
        lastTick = now;
        worstGap = std::max(worstGap, gap);
        if (gap > std::chrono::milliseconds(3))
            ++lateTicks;
    });
    ticker.start(1);

    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double, std::ratio<60>>(minutes);
    QTimer minute;
    int minuteNo = 0;
    QObject::connect(&minute, &QTimer::timeout, [&] {
        ++minuteNo;
        std::printf("minute %d: rss %ld KiB, cycles %ld, received %ld\n", minuteNo, ResidentKiB(),
                    cycles.load(), received);
        std::fflush(stdout);
    });
    minute.start(60000);
    QTimer finish;
    finish.setSingleShot(true);
    QObject::connect(&finish, &QTimer::timeout, [&] {
        stop = true;
        feet.join();
        // Let the last release be sampled and the last message arrive.
        QTimer::singleShot(200, &app, &QCoreApplication::quit);
    });
    finish.start(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count()));
    std::printf("start: rss %ld KiB\n", ResidentKiB());
    app.exec();

    pedalboard.StopCapture();
    receiver.WaitFor(static_cast<std::size_t>(router.expected.size()), std::chrono::seconds(2));
    check();
    port.CloseDevice();

    lost += static_cast<long>(router.expected.size()); // never arrived at all
    const bool exact = lost == 0 && unexpected == 0 && received == router.accepted;
    const bool onePerCycle = router.accepted == cycles.load();
    std::printf("reports %ld, press cycles %ld, accepted presses %ld, handed to the MIDI port %ld, "
                "received %ld, lost %ld, unexpected %ld\n",
                router.reports, cycles.load(), router.accepted, sink.handed, received, lost,
                unexpected);
    std::printf("every accepted press received exactly once, in order: %s\n", exact ? "yes" : "NO");
    std::printf("event-loop gaps over 3 ms: %ld, longest %.1f ms\n", lateTicks,
                std::chrono::duration<double, std::milli>(worstGap).count());
    std::printf("one accepted press per press cycle: %s (%ld cycles fell between two samples)\n",
                onePerCycle ? "yes" : "no", cycles.load() - router.accepted);
    std::printf("end: rss %ld KiB\n", ResidentKiB());
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return exact ? 0 : 1;
}
