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
// own (tests/pipewire's scripts: a private session bus, pipewire, wireplumber), reached through
// PipeWire's libjack by the synth and the program alike; the run must be started with that
// libjack in LD_LIBRARY_PATH (bench/fault_soak.sh --pipewire does it). The server fault stops
// WirePlumber, then PipeWire, and starts them again.
//
// Every press is one of buttons 1 to 14, each a Note On of its own note, so what arrives tells
// each press from the others. While the route is down (the synth or the server gone) button 15
// is pressed too: nothing of it may ever arrive, neither then nor later. Every press made while
// the route stands must arrive exactly once, in order; the run fails on anything else, on a box
// the program shows, and on a program that does not end cleanly. A route that does not stand
// again within 10 s of the fault's end fails too.
#include "Stage.h"
#include "core/MessageKind.h"
#include "tests/jack/JackReceiver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <jack/jack.h>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// "90 3c 64": how the failure tells a message.
std::string BytesText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += (text.empty() ? "" : " ") + std::string(digits);
    }
    return text;
}

using namespace std::chrono_literals;
using namespace quorvane::test;

constexpr const char* kOutputPort = "Quorvane:Quorvane";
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

// The server the soak stops and starts again.
class SoakServer {
public:
    virtual ~SoakServer() = default;
    virtual bool Stop(bool kill) = 0;
    virtual bool Restart() = 0;
    virtual const char* Kind() const = 0;
};

class JackdSoakServer : public SoakServer {
public:
    explicit JackdSoakServer(JackServer& server) : server_(server) {}
    bool Stop(bool kill) override {
        const pid_t pid = server_.Pid();
        if (pid <= 0 || ::kill(pid, kill ? SIGKILL : SIGTERM) != 0)
            return false;
        WaitUntil(5s, [&] { return ::kill(pid, 0) != 0; });
        return true;
    }
    bool Restart() override { return server_.Restart(); }
    const char* Kind() const override { return "JACK server"; }

private:
    JackServer& server_;
};

// PipeWire and WirePlumber of the run's own, under a runtime directory and socket of its own.
class PipeWireSoakServer : public SoakServer {
public:
    PipeWireSoakServer() : dir_("/tmp/quorvane-soak-pw-" + std::to_string(getpid())) {
        setenv("PIPEWIRE_RUNTIME_DIR", dir_.c_str(), 1);
        setenv("PIPEWIRE_REMOTE", kCore, 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        unsetenv("JACK_DEFAULT_SERVER");
        started_ = Restart();
    }
    ~PipeWireSoakServer() override {
        Run({QUORVANE_PIPEWIRE_STOP, dir_});
        std::error_code ignored;
        std::filesystem::remove_all(dir_ + "-logs", ignored);
    }
    bool Started() const { return started_; }
    // WirePlumber first, then PipeWire, as a desktop session's end or a crash has them go.
    bool Stop(bool kill) override {
        for (const char* name : {"wireplumber", "pipewire"}) {
            std::istringstream in(ReadFile(dir_ + "/" + name + ".pid"));
            pid_t pid = 0;
            in >> pid;
            if (pid <= 0 || ::kill(pid, kill ? SIGKILL : SIGTERM) != 0)
                return false;
            WaitUntil(5s, [&] { return ::kill(pid, 0) != 0; });
        }
        return true;
    }
    // pipewire-start.sh stops what is left first (the session bus), then starts all anew.
    bool Restart() override {
        return Run(
            {QUORVANE_PIPEWIRE_START, dir_, kCore, QUORVANE_PIPEWIRE_JACK_DIR, dir_ + "-logs"});
    }
    const char* Kind() const override { return "PipeWire and WirePlumber"; }

private:
    static bool Run(const std::vector<std::string>& argv) {
        ChildProcess script(argv, EnvironmentWith({}), "/dev/null");
        const std::optional<int> status = script.Wait(60s);
        return status && DescribeStatus(*status) == "exit code 0";
    }

    static constexpr const char* kCore = "quorvane-soak-pw";
    std::string dir_;
    bool started_ = false;
};

class Soak {
public:
    Soak(const Options& o, SoakServer& server) : o_(o), server_(server), stage_("soak", o.built) {
        synth_.emplace(kSynth);
        quorvane::Settings settings;
        settings.midiDevice = static_cast<std::int16_t>(synth_->InputDeviceNumber());
        stage_.WriteSettings(settings);
        quorvane::AssignmentMap preset;
        for (std::uint8_t slot = 0; slot < 15; ++slot)
            preset.Set(slot,
                       quorvane::Assignment{0, quorvane::KindByte(quorvane::MessageKind::NoteOn),
                                            static_cast<std::uint8_t>(kFirstNote + slot), 100, 1});
        stage_.WritePreset(preset);
        Launch launch;
        launch.pedalboard.gapMs = 30;
        program_ = stage_.Start(launch);
        std::string why;
        if (program_->WaitForWindow(stage_.Caption(), 60s, why) == 0)
            throw std::runtime_error(why);
        control_.emplace(program_->PedalsFifo());
        if (!RouteStands())
            throw std::runtime_error("the program is not connected to the synth");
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
                return Fail(
                    when + ": an unexpected message arrived (" + BytesText(m.bytes) + " where " +
                    (matched < notes.size() ? BytesText({0x90, notes[matched], 100}) : "none") +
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
        return RouteStands() || Fail("the program did not connect to the new synth");
    }

    bool ServerFault(bool kill) {
        if (!server_.Stop(kill))
            return Fail(std::string("the ") + server_.Kind() + " could not be stopped");
        if (!WaitUntil(5s, [&] { return !synth_->ServerAlive(); }))
            return Fail("the synth did not hear the server's end");
        synth_.reset();
        PlayWhileTheRouteIsDown();
        if (!server_.Restart())
            return Fail(std::string("the ") + server_.Kind() + " did not start again");
        synth_.emplace(kSynth);
        return RouteStands() || Fail("the program did not come back to the restarted server");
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

    bool RouteStands() {
        if (WaitUntil(10s,
                      [&] { return synth_->IsConnected(kOutputPort, synth_->InputPortName()); }))
            return true;
        // What the synth's server has, for the failure's report.
        std::string outputs;
        for (const std::string& port : synth_->MidiOutputPorts())
            outputs += " " + port;
        Fail("the synth's server has the MIDI outputs" + (outputs.empty() ? " (none)" : outputs) +
             ", the synth is " + synth_->ClientName());
        return false;
    }

    void Play(const std::string& script) { control_->Write(script); }

    const Options& o_;
    SoakServer& server_;
    Stage stage_;
    std::optional<JackReceiver> synth_;
    std::unique_ptr<ProgramRun> program_;
    std::optional<PedalWriter> control_;
    int next_ = 0;
};

// The rounds and the report; false when anything failed, the run's files then kept.
bool RunSoak(const Options& o, SoakServer& server) {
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
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<JackServer> jackd;
    std::optional<JackdSoakServer> onJackd;
    std::optional<PipeWireSoakServer> onPipeWire;
    SoakServer* server = nullptr;
    if (o.pipewire) {
        onPipeWire.emplace();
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
        server = &onJackd.emplace(*jackd);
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
