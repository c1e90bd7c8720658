// The built program when its JACK server stops answering (stopped with SIGSTOP, as a hung server
// is: its socket stays open, so no shutdown callback comes and every request waits): the window
// still answers, a change of device ends in its box, and the quit ends the program with exit
// code 0, printing nothing, whether the server stopped before the start, while a device was open,
// or while a change of device waited for it. Each case on a JACK server of its own.
#include "JackReceiver.h"
#include "Stage.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace quorvane::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOutputPort = "Quorvane:Quorvane";

enum class When { BeforeTheStart, WhileADeviceIsOpen, BeforeAChangeOfDevice };

struct Case {
    const char* name;
    When when;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ServerStopTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        try {
            server.emplace("e2e-stop", 256, false);
            ASSERT_TRUE(server->Started());
            stage.emplace("e2e-stop", BuiltProgram{QUORVANE_PROGRAM, QUORVANE_TEST_PEDALBOARD});
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    void TearDown() override {
        Continue();
        if (HasFailure() && stage)
            std::cerr << stage->Logs();
        program.reset();
        synthA.reset();
        synthB.reset();
    }
    // True once each of the server's threads is stopped: the stop takes hold a moment after the
    // signal.
    bool Stop() {
        stopped = kill(server->Pid(), SIGSTOP) == 0;
        return stopped && WaitUntil(5s, [&] { return AllStopped(server->Pid()); });
    }
    static bool AllStopped(pid_t pid) {
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            const std::string stat = ReadFile(task.path() / "stat");
            const auto end = stat.rfind(')');
            if (end == std::string::npos || end + 2 >= stat.size() ||
                (stat[end + 2] != 'T' && stat[end + 2] != 't'))
                return false;
        }
        return !error;
    }
    void Continue() {
        if (stopped && server && server->Pid() > 0)
            kill(server->Pid(), SIGCONT);
        stopped = false;
    }
    // The first box (dialog) that shows within `timeout`; 0 when none does.
    WindowId WaitForBox(std::chrono::milliseconds timeout) {
        WindowId box = 0;
        WaitUntil(timeout, [&] {
            for (const TopWindow& w : stage->Display().TopWindows())
                if (w.viewable && w.dialog)
                    box = w.id;
            return box != 0 || !program->Running();
        });
        return box;
    }
    // Closes a box, asking again while it stays: one just mapped may not take the request yet.
    bool CloseBox(WindowId box) {
        const auto shows = [&] {
            for (const TopWindow& w : stage->Display().TopWindows())
                if (w.id == box && w.viewable)
                    return true;
            return false;
        };
        for (int ask = 0; ask < 20 && shows(); ++ask) {
            stage->Display().Close(box);
            WaitUntil(500ms, [&] { return !shows(); });
        }
        return !shows();
    }
    // Keys and clicks as a user gives them, on the program's display.
    bool Xdotool(const std::string& arguments) {
        const std::string command =
            "DISPLAY=" + stage->Display().Name() + " xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::optional<JackServer> server;
    std::optional<Stage> stage;
    std::optional<JackReceiver> synthA, synthB;
    std::unique_ptr<ProgramRun> program;
    bool stopped = false;
};

TEST_P(ServerStopTest, TheWindowAnswersAndTheQuitEndsTheProgram) {
    const When when = GetParam().when;
    synthA.emplace("quorvane-stop-a");
    synthB.emplace("quorvane-stop-b");
    Settings settings;
    settings.midiDevice = static_cast<std::int16_t>(synthA->InputDeviceNumber());
    stage->WriteSettings(settings);
    ASSERT_TRUE(when != When::BeforeTheStart || Stop());
    program = stage->Start();
    std::string why;
    if (when == When::BeforeTheStart) {
        // The join's bound passes: no server for this start, and the device did not open.
        const WindowId box = WaitForBox(60s);
        ASSERT_NE(box, 0u) << "no box about the device";
        ASSERT_TRUE(CloseBox(box));
    }
    const WindowId main = program->WaitForWindow(stage->Caption(), 60s, why);
    ASSERT_NE(main, 0u) << why;
    if (when != When::BeforeTheStart) {
        const bool connected = WaitUntil(
            10s, [&] { return synthA->IsConnected(kOutputPort, synthA->InputPortName()); });
        ASSERT_TRUE(connected) << kOutputPort << " is not connected to the synth";
        ASSERT_TRUE(WaitUntilSettled(program->Pid(), 300ms, 30s));
        ASSERT_TRUE(Stop());
    }
    if (when == When::BeforeAChangeOfDevice) {
        // The device box has the focus first: the next entry, as the arrow key gives it. Then
        // the About button, while the change waits for the server.
        ASSERT_TRUE(Xdotool("mousemove --window " + std::to_string(main) + " 100 240 click 1"));
        ASSERT_TRUE(Xdotool("key Down"));
        ASSERT_TRUE(Xdotool("mousemove --window " + std::to_string(main) + " 512 13 click 1"));
        const WindowId about = WaitForBox(10s);
        ASSERT_NE(about, 0u) << "the About box did not open while the change waited";
        ASSERT_TRUE(CloseBox(about));
        // The change's outcome: it failed within its bound, and says so.
        const WindowId failed = WaitForBox(20s);
        ASSERT_NE(failed, 0u) << "no box about the change of device";
        ASSERT_TRUE(CloseBox(failed));
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program->Quit(main, 10s), "");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: the quit took %.2f s\n", GetParam().name, seconds);
    EXPECT_EQ(program->Output(), "") << "the program wrote to stdout or stderr";
    // The device chosen last is kept, opened or not.
    const int kept = (when == When::BeforeAChangeOfDevice ? *synthB : *synthA).InputDeviceNumber();
    const std::string saved = ReadFile(stage->SettingsFile());
    EXPECT_NE(saved.find("midi_device=" + std::to_string(kept) + "\n"), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerStopTest,
                         ::testing::Values(Case{"BeforeTheStart", When::BeforeTheStart},
                                           Case{"WhileADeviceIsOpen", When::WhileADeviceIsOpen},
                                           Case{"BeforeAChangeOfDevice",
                                                When::BeforeAChangeOfDevice}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvane::test
