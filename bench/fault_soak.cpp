// The route under faults, through the built program: the program in a directory of its own, on a
// private Xvfb with a tray, a four-button pedalboard preloaded into it with an event device
// (tests/support/VirtualPedalboard.cpp, playing a script in time), and a real JACK client as the
// synth, on a JACK server of the run's own (256 frames; QUORVANE_BENCH_JACK_SERVER names it).
// Round after round one fault is made, and the pedals are played before it and after the route
// stands again:
//
// - pedalboard: unplugged, then plugged back in (the program takes it back by itself);
// - synth: the synth's client closed and opened again under the same name (the program connects
//   to it again by itself);
// - server: the JACK server stopped (SIGTERM, or SIGKILL every other round) and started again
//   under the same name, the synth with it (the program opens its device again by itself).
//
//   quorvane_fault_soak --program QUORVANE --pedalboard LIB [--rounds N] [--presses P] [--pipewire]
//
// --pipewire: the server is PipeWire with WirePlumber, as current desktops run it, of the run's
// own (tests/support/PipeWireServer.h: a private session bus, pipewire, wireplumber), reached
// through PipeWire's libjack by the synth and the program alike (the soak runs itself again on
// it). The server fault stops WirePlumber, then PipeWire, and starts them again.
//
// Every press is one of buttons 1 to 14, each a Note On of its own note, so what arrives tells
// each press from the others. While the route is down (the synth or the server gone) button 15
// is pressed too: nothing of it may ever arrive, neither then nor later. Every press made while
// the route stands must arrive exactly once, in order; the run fails on anything else, on a box
// the program shows, and on a program that does not end cleanly. A route that does not stand
// again within 10 s of the fault's end fails too.
#include "JackServer.h"
#include "PipeWireServer.h"
#include "Stage.h"
#include "core/MessageKind.h"
#include "tests/jack/JackReceiver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <jack/jack.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace quorvane::test;

constexpr const char* kSynth = "quorvane-soak-synth";
constexpr int kOutageButton = 15;

// Button n sends Note On, channel 1, note kFirstNote + n - 1, velocity 100.
constexpr int kFirstNote = 40;

struct Options {
    BuiltProgram built;
    int rounds = 20;
    int presses = 10;
    bool pipewire = false;
};

Options Parse(int argc, char** argv) {
    Options o;
    BenchArguments args("quorvane_fault_soak", "bench/fault_soak.cpp");
    args.Program(o.built);
    args.Number("--rounds", o.rounds);
    args.Number("--presses", o.presses);
    args.Flag("--pipewire", o.pipewire);
    args.Parse(argc, argv);
    if (o.rounds < 1 || o.presses < 1)
        args.Usage("a count out of range");
    return o;
}

class Soak {
public:
    Soak(const Options& o, RestartableServer& server)
        : o_(o), server_(server), stage_("soak", o.built) {
        synth_.emplace(kSynth);
        Wiring wiring;
        wiring.preset.emplace();
        for (std::uint8_t slot = 0; slot < 15; ++slot)
            wiring.preset->Set(
                slot, quorvane::Assignment{0, quorvane::KindByte(quorvane::MessageKind::NoteOn),
                                           static_cast<std::uint8_t>(kFirstNote + slot), 100, 1});
        wiring.launch.pedalboard.gapMs = 30;
        program_ = stage_.StartWiredTo(*synth_, wiring).program;
        control_.emplace(program_->PedalsFifo());
    }

    // Presses buttons 1-14 in turn, each down then up, and waits until each one arrived; false
    // (with why) when one is missing, doubled or out of place.
    bool PlayWhileTheRouteStands(const std::string& when) {
        std::string script;
        std::vector<std::uint8_t> notes;
        for (int i = 0; i < o_.presses; ++i) {
            const int button = 1 + next_++ % 14;
            char step[16];
            std::snprintf(step, sizeof step, "%X 0 ", button);
            script += step;
            notes.push_back(static_cast<std::uint8_t>(kFirstNote + button - 1));
        }
        Play(script);
        played_ += o_.presses;
        const std::size_t until = synth_->Count() + notes.size();
        synth_->WaitFor(until, std::chrono::milliseconds(5000 + 100 * o_.presses));
        // Time for a press sent twice to show.
        std::this_thread::sleep_for(150ms);
        const auto got = synth_->TakeMessages();
        std::size_t matched = 0;
        for (const auto& m : got) {
            if (m.bytes.size() == 3 && m.bytes[1] == kFirstNote + kOutageButton - 1) {
                ++outageArrived_;
                return Fail(when + ": a press made while the route was down arrived");
            }
            if (matched < notes.size() &&
                m.bytes == std::vector<std::uint8_t>{0x90, notes[matched], 100})
                ++matched;
            else
                return Fail(when + ": an unexpected message arrived (" + Hex(m.bytes) + " where " +
                            (matched < notes.size() ? Hex({0x90, notes[matched], 100}) : "none") +
                            " was due, after " + std::to_string(matched) + " of " +
                            std::to_string(notes.size()) + ")");
        }
        arrived_ += matched;
        if (matched != notes.size())
            return Fail(when + ": " + std::to_string(notes.size() - matched) + " of " +
                        std::to_string(notes.size()) + " presses did not arrive");
        return true;
    }

    // Presses button 15 a few times while the route is down; none may ever arrive.
    void PlayWhileTheRouteIsDown() {
        Play("F 0 F 0 F 0 ");
        outagePresses_ += 3;
        std::this_thread::sleep_for(200ms);
    }

    bool PedalboardFault() {
        Play("u ");
        std::this_thread::sleep_for(300ms);
        Play("p ");
        // The program looks for it every half second.
        std::this_thread::sleep_for(1200ms);
        return true;
    }

    bool SynthFault() {
        synth_.reset();
        PlayWhileTheRouteIsDown();
        synth_.emplace(kSynth);
        return RouteStands("the program did not connect to the new synth");
    }

    bool ServerFault(bool kill) {
        if (!server_.Kill(kill ? SIGKILL : SIGTERM))
            return Fail(std::string("the ") + server_.Kind() + " could not be stopped");
        if (!WaitUntil(5s, [&] { return !synth_->ServerAlive(); }))
            return Fail("the synth did not hear the server's end");
        synth_.reset();
        PlayWhileTheRouteIsDown();
        if (!server_.Restart())
            return Fail(std::string("the ") + server_.Kind() + " did not start again");
        synth_.emplace(kSynth);
        return RouteStands("the program did not come back to the restarted server");
    }

    bool Quit() {
        const WindowId window = stage_.ShowingWindow(stage_.Caption());
        if (window == 0)
            return Fail("the main window is gone");
        if (const auto boxes = stage_.OpenBoxes(); !boxes.empty())
            return Fail("a box \"" + boxes.front() + "\" is open");
        if (const std::string why = program_->Quit(window, 30s); !why.empty())
            return Fail(why);
        const std::string out = program_->Output();
        if (!out.empty())
            return Fail("the program wrote on stdout or stderr:\n" + out);
        return true;
    }

    // For a failed run's report.
    void KeepFiles() { stage_.KeepFiles(); }
    const std::filesystem::path& Files() const { return stage_.Work(); }

    long played_ = 0, arrived_ = 0, outagePresses_ = 0, outageArrived_ = 0;
    std::string failure;

private:
    bool Fail(const std::string& why) {
        if (failure.empty())
            failure = why;
        return false;
    }

    // Within 10 s of the fault's end; else fails with `failing` and what the server has.
    bool RouteStands(const std::string& failing) {
        std::string why;
        return AwaitConnection(*synth_, 10s, why) || Fail(failing + ": " + why);
    }

    void Play(const std::string& script) { control_->Write(script); }

    const Options& o_;
    RestartableServer& server_;
    Stage stage_;
    std::optional<JackReceiver> synth_;
    std::unique_ptr<ProgramRun> program_;
    std::optional<PedalWriter> control_;
    int next_ = 0;
};

// The rounds and the report; false when anything failed, the run's files then kept.
bool RunSoak(const Options& o, RestartableServer& server) {
    std::optional<Soak> made;
    try {
        made.emplace(o, server);
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        return false;
    }
    Soak& soak = *made;
    bool ok = true;
    try {
        const std::string serverFault = std::string(server.Kind()) + " restarted";
        const char* names[] = {"pedalboard unplugged and back", "synth restarted",
                               serverFault.c_str()};
        int done[3] = {0, 0, 0};
        for (int round = 1; round <= o.rounds && ok; ++round) {
            for (int fault = 0; fault < 3 && ok; ++fault) {
                const std::string when = "round " + std::to_string(round) + ", " + names[fault];
                ok = soak.PlayWhileTheRouteStands(when + ", before");
                if (ok)
                    ok = fault == 0   ? soak.PedalboardFault()
                         : fault == 1 ? soak.SynthFault()
                                      : soak.ServerFault(round % 2 == 0);
                if (ok)
                    ok = soak.PlayWhileTheRouteStands(when + ", after");
                done[fault] += ok ? 1 : 0;
                std::printf("%s: %s\n", when.c_str(), ok ? "passed" : soak.failure.c_str());
                std::fflush(stdout);
            }
        }
        ok = soak.Quit() && ok;
        std::printf("\nrounds passed: %d pedalboard unplugged and back, %d synth restarted, %d "
                    "%s restarted (SIGTERM and SIGKILL in turn)\n",
                    done[0], done[1], done[2], server.Kind());
        std::printf("presses while the route stood: %ld made, %ld arrived once each, in order\n",
                    soak.played_, soak.arrived_);
        std::printf("presses while the route was down: %ld made, %ld arrived\n",
                    soak.outagePresses_, soak.outageArrived_);
        if (!soak.failure.empty())
            std::printf("FAILED: %s\n", soak.failure.c_str());
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", e.what());
        ok = false;
    }
    if (!ok) {
        soak.KeepFiles();
        std::printf("(the run's files are kept in %s)\n", soak.Files().c_str());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    if (o.pipewire && !RunOnPipeWireLibjack(argv))
        return 1;
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<JackServer> jackd;
    std::optional<PipeWireServer> onPipeWire;
    RestartableServer* server = nullptr;
    if (o.pipewire) {
        onPipeWire.emplace("soak");
        if (!onPipeWire->Started())
            return std::fprintf(stderr, "PipeWire did not come up\n"), 1;
        if (std::string(jack_get_version_string()).find("PipeWire") == std::string::npos)
            return std::fprintf(stderr, "libjack is not PipeWire's: %s (LD_LIBRARY_PATH)\n",
                                jack_get_version_string()),
                   1;
        server = &*onPipeWire;
    } else {
        jackd.emplace("soak");
        if (!jackd->Started())
            return 1;
        server = &*jackd;
    }
    std::printf("machine: %s\nserver: %s (libjack %s)\nload average before: %s\n",
                MachineDescription().c_str(), server->Kind(), jack_get_version_string(),
                LoadAverage().c_str());
    // The synth's own libjack tells of every server stopped under it; the soak reports itself.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    const bool ok = RunSoak(o, *server);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    if (!ok && jackd)
        jackd->KeepLog();
    return ok ? 0 : 1;
}
