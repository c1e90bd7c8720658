// Soak run: a long pedal session on a virtual SDL pedalboard, sampled by the real capture at
// 1 ms, through the press rule and the MIDI port into a receiving JACK client.
//
// The pedals follow a script of press cycles, one pedal state per capture sample (applied
// through SDL's virtual joystick just before the capture reads it, so every state is seen by
// exactly one sample). Each cycle opens with a chord of 1 to 4 pedals that go down within one
// sample, changes while held (pedals joining, leaving and coming back, never all up), lets the
// pedals go one or several at a time, and stays all up for a while. What the cycle must send
// is fixed by how it was written: its opening chord's button, once. That expectation comes from
// the script, not from the press rule.
//
// Slot i sends Note On, channel 1, note i, so the note tells the button. As it goes, the run
// checks every word the press rule hands to the MIDI port against the script, and every message
// that arrives at the receiver; nothing keeps a growing record, so memory that grows would be
// the program's own. It prints resident memory every minute and, at the end, the cycles played,
// the presses the press rule accepted (told by its indicator), the words handed to the port,
// the messages that arrived, the lost and the unexpected ones and the xruns the JACK server
// reported. Any mismatch fails the run.
//
// Usage: quorvane_soak MINUTES   (on a JACK server of its own, 256 frames, which
// QUORVANE_BENCH_JACK_SERVER names)
#include "JackReceiver.h"
#include "JackServer.h"
#include "SdlJoystickWrapper.h"
#include "Stage.h"
#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"
#include "devices/pedals/Pedalboard.h"

#include <QCoreApplication>
#include <QTimer>
#include <SDL.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

// Resident memory as /proc/PID/status splits it: all of it, the process's own heap and stacks
// (RssAnon), and shared memory (RssShmem: JACK's segments, the server's memory).
std::string Resident() {
    const test::ResidentMemory m = test::ResidentMemoryOf(getpid());
    return "VmRSS " + std::to_string(m.rss) + " KiB, RssAnon " + std::to_string(m.anon) +
           " KiB, RssShmem " + std::to_string(m.shmem) + " KiB";
}

// Writes the press cycles, one pedal state per call, and tells which button each cycle opened
// with.
class PedalScript {
public:
    explicit PedalScript(std::uint32_t seed) : rng_(seed) {}

    // The next state; opened is set to the button (1-15) when this state opens a cycle.
    std::uint32_t Next(int& opened) {
        opened = 0;
        if (steps_.empty())
            WriteCycle(opened);
        const std::uint32_t state = steps_.front();
        steps_.pop_front();
        return state;
    }

    std::atomic<long> cycles{0};

private:
    int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    void Hold(std::uint32_t state, int samples) {
        for (int i = 0; i < samples; ++i)
            steps_.push_back(state);
    }

    void WriteCycle(int& opened) {
        ++cycles;
        std::uint32_t held = static_cast<std::uint32_t>(Between(1, 15));
        opened = static_cast<int>(held);
        Hold(held, Between(3, 15));
        // While held: pedals join or leave, never all of them up.
        for (int change = Between(0, 3); change > 0; --change) {
            const std::uint32_t pedal = 1u << Between(0, 3);
            if ((held & ~pedal) != 0 || (held & pedal) == 0)
                held ^= pedal;
            Hold(held, Between(1, 10));
        }
        // Let go, one or several pedals per sample.
        while (held != 0) {
            held &= static_cast<std::uint32_t>(Between(0, 15));
            Hold(held, Between(1, 3));
        }
        Hold(0, Between(3, 30) - 1);
    }

    std::mt19937 rng_;
    std::deque<std::uint32_t> steps_; // the cycle being played: at most about 100 states
};

// The real SDL joystick services on SDL's virtual joystick 0. Before each sample it sets the
// virtual pedals to the script's next state.
class ScriptedSdlBackend final : public bench::SdlJoystickWrapper {
public:
    ScriptedSdlBackend(SDL_Joystick* pad, PedalScript& script, std::function<void(int)> opened)
        : pad_(pad), script_(script), opened_(std::move(opened)) {}

    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override {
        if (playing) {
            int opened = 0;
            const std::uint32_t state = script_.Next(opened);
            for (int b = 0; b < 4; ++b)
                SDL_JoystickSetVirtualButton(pad_, b,
                                             (state >> b & 1) ? SDL_PRESSED : SDL_RELEASED);
            if (opened != 0)
                opened_(opened);
        }
        return SdlJoystickWrapper::SampleButtons(id);
    }

    std::atomic<bool> playing{false};

private:
    SDL_Joystick* pad_;
    PedalScript& script_;
    std::function<void(int)> opened_;
};

// Checks each word the press rule hands to the MIDI port against the script, in order. The
// pedal thread hands them over; the main thread looks at what is still expected under `lock`.
class CheckingSink : public ShortMessageSink {
public:
    explicit CheckingSink(ShortMessageSink& port) : port_(port) {}
    bool SendShortMessage(std::uint32_t word, MessageTime when, MessageRole role) override {
        const std::lock_guard hold(lock);
        ++handed;
        if (expected.empty() || word != expected.front())
            ++wrong;
        if (!expected.empty())
            expected.pop_front();
        return port_.SendShortMessage(word, when, role);
    }
    std::mutex lock;
    std::deque<std::uint32_t> expected; // played, not yet handed over
    long handed = 0, wrong = 0;

private:
    ShortMessageSink& port_;
};

} // namespace

int main(int argc, char** argv) {
    const double minutes = argc > 1 ? std::atof(argv[1]) : 1.0;
    test::JackServer server("soak");
    if (!server.Started())
        return 2;
    QCoreApplication app(argc, argv);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return std::fprintf(stderr, "SDL: %s\n", SDL_GetError()), 2;
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 0, 4, 0);
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    if (index != 0 || pad == nullptr)
        return std::fprintf(stderr, "virtual joystick: %s\n", SDL_GetError()), 2;

    test::JackReceiver receiver("soak-receiver");
    MidiPort port(
        std::make_unique<MidiOutChooser>(MidiSystem::Auto, &AlsaCandidate, &JackCandidate));
    const auto names = port.ListDevices();
    const auto found = std::find(names.begin(), names.end(), receiver.InputPortName());
    if (found == names.end() || !port.OpenDevice(static_cast<std::int16_t>(found - names.begin())))
        return std::fprintf(stderr, "the receiver's port cannot be opened\n"), 2;
    CheckingSink sink(port);

    AssignmentMap map;
    for (std::uint8_t i = 0; i < kAssignmentCount; ++i)
        map.Set(i, Assignment{0, KindByte(MessageKind::NoteOn), i, 100, 1});
    // The notes the receiver has yet to hear, in the order the cycles were played (under the
    // sink's lock: the pedal thread plays them).
    std::deque<int> toArrive;
    PedalScript script(12345);
    auto backend = std::make_unique<ScriptedSdlBackend>(pad, script, [&](int button) {
        const int slot = button - 1;
        const std::lock_guard hold(sink.lock);
        sink.expected.push_back(PackShortMessage(0x90, static_cast<std::uint8_t>(slot), 100));
        toArrive.push_back(slot);
    });
    ScriptedSdlBackend& pedals = *backend;
    // Sampling's shortest period lowered to 1 ms, so the run samples as fast as it asks (the
    // program itself keeps 10 ms as the floor).
    Pedalboard pedalboard(std::move(backend), CapturePeriodLimits{.shortestSampledMs = 1});
    pedalboard.Detect([](PedalboardProblem) {});
    // The press rule, on the pedal thread, tells each press it accepts by moving the indicator
    // to it (-1 is all up).
    long accepted = 0;
    QObject::connect(&pedalboard, &Pedalboard::IndicatorMoved, &app,
                     [&accepted](int index) { accepted += index >= 0 ? 1 : 0; });
    pedalboard.StartCapture(1, sink, std::nullopt);
    pedalboard.HandOver(map, SnapshotChange::NewPreset);
    std::printf("capture interval %d ms\n", pedalboard.CapturePeriodMs());
    if (pedalboard.CapturePeriodMs() != 1)
        return std::fprintf(stderr, "the capture does not sample at 1 ms\n"), 2;
    pedals.playing = true;

    // A message that skips ahead marks the ones it passed as lost; one that matches nothing
    // waiting is unexpected (a duplicate or a stray).
    long arrived = 0, lost = 0, unexpected = 0;
    auto check = [&] {
        const std::lock_guard hold(sink.lock);
        for (const auto& m : receiver.TakeMessages()) {
            ++arrived;
            const int note =
                m.bytes.size() == 3 && m.bytes[0] == 0x90 && m.bytes[2] == 100 ? m.bytes[1] : -1;
            const auto at = std::find(toArrive.begin(), toArrive.end(), note);
            if (at == toArrive.end()) {
                ++unexpected;
                continue;
            }
            lost += at - toArrive.begin();
            toArrive.erase(toArrive.begin(), at + 1);
        }
    };
    QTimer checker;
    QObject::connect(&checker, &QTimer::timeout, check);
    checker.start(100);

    int minuteNo = 0;
    QTimer minute;
    QObject::connect(&minute, &QTimer::timeout, [&] {
        std::printf("minute %d: %s; cycles %ld, arrived %ld\n", ++minuteNo, Resident().c_str(),
                    script.cycles.load(), arrived);
        std::fflush(stdout);
    });
    minute.start(60000);
    QTimer finish;
    finish.setSingleShot(true);
    QObject::connect(&finish, &QTimer::timeout, [&] {
        // Stop at the end of a cycle, when the pedals are all up, and let the last message
        // arrive.
        QTimer* ending = new QTimer(&app);
        QObject::connect(ending, &QTimer::timeout, [&, ending] {
            const std::lock_guard hold(sink.lock);
            if (sink.expected.empty()) {
                pedals.playing = false;
                ending->stop();
                QTimer::singleShot(300, &app, &QCoreApplication::quit);
            }
        });
        ending->start(1);
    });
    finish.start(static_cast<int>(minutes * 60000));
    std::printf("start: %s\n", Resident().c_str());
    std::fflush(stdout);
    app.exec();

    pedalboard.TakeNews();
    pedalboard.StopCapture();
    receiver.WaitFor(toArrive.size(), std::chrono::seconds(2));
    check();
    port.CloseDevice();

    // The script stopped once the last cycle's press was handed over; what the receiver still
    // waits for never arrived.
    lost += static_cast<long>(toArrive.size());
    const long played = script.cycles;
    const bool exact = accepted == played && sink.handed == played && sink.wrong == 0 &&
                       sink.expected.empty() && arrived == played && lost == 0 && unexpected == 0;
    std::printf("press cycles played %ld; presses accepted %ld; words handed to the MIDI port %ld, "
                "of them not the script's %ld; messages arrived %ld, lost %ld, unexpected %ld; "
                "xruns the JACK server reported %llu\n",
                played, accepted, sink.handed, sink.wrong, arrived, lost, unexpected,
                static_cast<unsigned long long>(receiver.Xruns()));
    std::printf("every press cycle accepted once and arrived once, in order: %s\n",
                exact ? "yes" : "NO");
    std::printf("end: %s\n", Resident().c_str());
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(0);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    // A cycle some client did not finish in time (an xrun) can drop MIDI events inside JACK; the
    // server's log names the clients.
    std::printf("xrun lines in the JACK server's log: %ld\n", server.XrunsLogged());
    return exact ? 0 : 1;
}
