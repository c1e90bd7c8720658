// The route under faults, through the built program: the program in a directory of its own, on a
// private Xvfb with a tray, a four-button pedalboard preloaded into it with an event device
// (tests/support/VirtualPedalboard.cpp, playing a script in time), and a real JACK client as the
// synth, on a JACK server that bench/fault_soak.sh started. Round after round one fault is
// made, and the pedals are played before it and after the route stands again:
//
// - pedalboard: unplugged, then plugged back in (the program takes it back by itself);
// - synth: the synth's client closed and opened again under the same name (the program connects
//   to it again by itself);
// - server: the JACK server stopped (SIGTERM, or SIGKILL every other round) and started again
//   under the same name, the synth with it (the program opens its device again by itself).
//
//   quorvane_fault_soak --program QUORVANE --pedalboard LIB --jackd-start SCRIPT
//       --jackd-stop SCRIPT --server NAME --pid-file FILE [--rounds N] [--presses P]
//
// Every press is one of buttons 1 to 14, each a Note On of its own note, so what arrives tells
// each press from the others. While the route is down (the synth or the server gone) button 15
// is pressed too: nothing of it may ever arrive, neither then nor later. Every press made while
// the route stands must arrive exactly once, in order; the run fails on anything else, on a box
// the program shows, and on a program that does not end cleanly. A route that does not stand
// again within 10 s of the fault's end fails too.
#include "ChildProcess.h"
#include "XServer.h"
#include "tests/jack/JackReceiver.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <jack/jack.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvane::test::ChildProcess;
using quorvane::test::EnvironmentWith;
using quorvane::test::JackReceiver;
using quorvane::test::ReadFile;
using quorvane::test::WaitUntil;

constexpr const char* kWindow = "Quorvanev1.1a (default)";
constexpr const char* kOutputPort = "Quorvane:Quorvane";
constexpr const char* kSynth = "quorvane-soak-synth";
constexpr int kOutageButton = 15;

// Button n sends Note On, channel 1, note kFirstNote + n - 1, velocity 100.
constexpr int kFirstNote = 40;

struct Options {
    std::string program, pedalboard, jackdStart, jackdStop, server, pidFile;
    int rounds = 20;
    int presses = 10;
};

[[noreturn]] void Usage(const std::string& why) {
    std::fprintf(stderr, "quorvane_fault_soak: %s (see the head of bench/fault_soak.cpp)\n",
                 why.c_str());
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Usage("missing value after " + a);
            return argv[++i];
        };
        if (a == "--program")
            o.program = fs::absolute(value());
        else if (a == "--pedalboard")
            o.pedalboard = fs::absolute(value());
        else if (a == "--jackd-start")
            o.jackdStart = value();
        else if (a == "--jackd-stop")
            o.jackdStop = value();
        else if (a == "--server")
            o.server = value();
        else if (a == "--pid-file")
            o.pidFile = value();
        else if (a == "--rounds")
            o.rounds = std::stoi(value());
        else if (a == "--presses")
            o.presses = std::stoi(value());
        else
            Usage("unknown argument " + a);
    }
    if (o.program.empty() || o.pedalboard.empty() || o.jackdStart.empty() || o.jackdStop.empty() ||
        o.server.empty() || o.pidFile.empty())
        Usage("--program, --pedalboard, --jackd-start, --jackd-stop, --server and --pid-file "
              "are needed");
    if (o.rounds < 1 || o.presses < 1)
        Usage("a count out of range");
    return o;
}

bool RunScript(const std::string& script, const Options& o) {
    const std::string command = script + " " + o.server + " " + o.pidFile + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

pid_t ServerPid(const Options& o) {
    std::ifstream in(o.pidFile);
    pid_t pid = 0;
    in >> pid;
    return pid;
}

class Soak {
public:
    Soak(const Options& o, const fs::path& work)
        : o_(o), work_(work), x_(work.string(), 1024, 768) {
        tray_ = quorvane::test::StartTrayHost(x_, (work_ / "trayer.log").string());
        if (!x_.TrayOwned())
            throw std::runtime_error("trayer did not take the system tray");
        synth_.emplace(kSynth);
        fs::create_directories(work_ / "bin");
        fs::create_directories(work_ / "home");
        fs::create_directories(work_ / "runtime");
        fs::permissions(work_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(o_.program, work_ / "bin" / "quorvane");
        std::ofstream(work_ / "bin" / "quorvane.ini")
            << "[Quorvane]\nmidi_device=" << synth_->InputDeviceNumber() << "\n";
        std::ofstream preset(work_ / "bin" / "default.qv");
        for (int slot = 0; slot < 15; ++slot)
            preset << "[Button" << slot << "]\nActive=1\nChannel=0\nPar1=" << kFirstNote + slot
                   << "\nPar2=100\nMessage=1\n";
        preset.close();
        for (const char* fifo : {"pedals", "event-node"})
            if (mkfifo((work_ / fifo).c_str(), 0600) != 0)
                throw std::runtime_error("mkfifo failed");
        program_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{(work_ / "bin" / "quorvane").string()},
            EnvironmentWith({
                {"DISPLAY", x_.Name()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"HOME", (work_ / "home").string()},
                {"XDG_CONFIG_HOME", ""},
                {"XDG_RUNTIME_DIR", (work_ / "runtime").string()},
                {"LD_PRELOAD", o_.pedalboard},
                {"QUORVANE_TEST_PEDALS", (work_ / "pedals").string()},
                {"QUORVANE_TEST_EVENT_NODE", (work_ / "event-node").string()},
                {"QUORVANE_TEST_PEDALS_GAP_MS", "30"},
                {"QUORVANE_TEST_PEDALS_LOG", (work_ / "pedals.log").string()},
                // Qt's messages on stderr, not in the system's journal (its choice off a terminal).
                {"QT_FORCE_STDERR_LOGGING", "1"},
                {"DBUS_SESSION_BUS_ADDRESS", ""},
                {"SESSION_MANAGER", ""},
                {"XAUTHORITY", ""},
            }),
            (work_ / "program.log").string());
        if (!WaitUntil(60s, [&] { return MainWindow() != 0 || !program_->Running(); }))
            throw std::runtime_error("no main window within 60 s");
        if (!program_->Running())
            throw std::runtime_error("the program ended during its start-up");
        control_ = open((work_ / "pedals").c_str(), O_WRONLY | O_CLOEXEC);
        if (control_ < 0)
            throw std::runtime_error("the pedalboard is not listening");
        if (!RouteStands())
            throw std::runtime_error("the program is not connected to the synth");
    }
    ~Soak() {
        if (control_ >= 0)
            close(control_);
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
                return Fail(when + ": an unexpected message arrived");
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
        const pid_t server = ServerPid(o_);
        if (server <= 0 || ::kill(server, kill ? SIGKILL : SIGTERM) != 0)
            return Fail("the JACK server could not be stopped");
        if (!WaitUntil(5s, [&] { return !synth_->ServerAlive(); }))
            return Fail("the synth did not hear the server's end");
        synth_.reset();
        WaitUntil(5s, [&] { return ::kill(server, 0) != 0; });
        PlayWhileTheRouteIsDown();
        if (!RunScript(o_.jackdStart, o_))
            return Fail("the JACK server did not start again");
        synth_.emplace(kSynth);
        return RouteStands() || Fail("the program did not come back to the restarted server");
    }

    bool Quit() {
        const auto window = MainWindow();
        if (window == 0)
            return Fail("the main window is gone");
        for (const auto& w : x_.TopWindows())
            if (w.viewable && w.dialog)
                return Fail("a box \"" + w.name + "\" is open");
        x_.Close(window);
        const auto status = program_->Wait(30s);
        if (!status)
            return Fail("the program did not end within 30 s of its close");
        const std::string how = quorvane::test::DescribeStatus(*status);
        if (how != "exit code 0")
            return Fail("the program ended with " + how);
        const std::string out = ReadFile(work_ / "program.log");
        if (!out.empty())
            return Fail("the program wrote on stdout or stderr:\n" + out);
        return true;
    }

    long played_ = 0, arrived_ = 0, outagePresses_ = 0, outageArrived_ = 0;
    std::string failure;

private:
    bool Fail(const std::string& why) {
        if (failure.empty())
            failure = why;
        return false;
    }

    quorvane::test::WindowId MainWindow() {
        for (const auto& w : x_.TopWindows())
            if (w.viewable && w.name == kWindow)
                return w.id;
        return 0;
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

    void Play(const std::string& script) {
        for (std::size_t done = 0; done < script.size();) {
            const ssize_t n = write(control_, script.data() + done, script.size() - done);
            if (n < 0 && errno != EINTR)
                throw std::runtime_error("the pedalboard stopped listening");
            done += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    const Options& o_;
    fs::path work_;
    quorvane::test::XServer x_;
    std::unique_ptr<ChildProcess> tray_;
    std::optional<JackReceiver> synth_;
    std::unique_ptr<ChildProcess> program_;
    int control_ = -1;
    int next_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    // The synth's own libjack tells of every server stopped under it; the soak reports itself.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    char dir[] = "/tmp/quorvane-soak-XXXXXX";
    if (mkdtemp(dir) == nullptr)
        return std::perror("mkdtemp"), 2;
    const fs::path work = dir;
    bool ok = true;
    try {
        Soak soak(o, work);
        const char* names[] = {"pedalboard unplugged and back", "synth restarted",
                               "JACK server restarted"};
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
                    "JACK server restarted (SIGTERM and SIGKILL in turn)\n",
                    done[0], done[1], done[2]);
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
    if (ok) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    } else {
        std::printf("(the run's files are kept in %s)\n", work.c_str());
    }
    return ok ? 0 : 1;
}
