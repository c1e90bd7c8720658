// The program's command line, run as a user runs it: without a display, from a directory of its
// own, so that a settings file written by mistake would show.
#include "ChildProcess.h"
#include "JackReceiver.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quorvane::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

struct Outcome {
    int exitCode = -1;
    std::string output; // stdout and stderr
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quorvane-cli-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        work_ = name;
        fs::create_directory(work_ / "bin");
        fs::create_directory(work_ / "home");
        fs::copy_file(QUORVANE_PROGRAM, Program());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    fs::path Program() const { return work_ / "bin" / "quorvane"; }

    // Runs the program with these arguments and no display at all.
    Outcome Start(const std::vector<std::string>& arguments,
                  const std::map<std::string, std::string>& extraEnvironment = {}) {
        std::vector<std::string> argv{Program().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::string> env{
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"QT_QPA_PLATFORM", ""},
            {"XDG_SESSION_TYPE", ""},
            {"HOME", (work_ / "home").string()},
            {"XDG_CONFIG_HOME", (work_ / "home" / ".config").string()},
        };
        for (const auto& [name, value] : extraEnvironment)
            env[name] = value;
        const fs::path log = work_ / ("run" + std::to_string(++runs_) + ".log");
        ChildProcess child(argv, EnvironmentWith(env), log.string());
        const std::optional<int> status = child.Wait(30s);
        Outcome run;
        if (status && WIFEXITED(*status))
            run.exitCode = WEXITSTATUS(*status);
        std::ifstream in(log);
        std::ostringstream text;
        text << in.rdbuf();
        run.output = text.str();
        return run;
    }

    // Nothing beside the program: no settings, no preset, in either place they could go.
    void ExpectNothingWritten() {
        std::vector<std::string> found;
        for (const fs::path& dir : {work_ / "bin", work_ / "home"})
            for (const auto& entry : fs::recursive_directory_iterator(dir))
                if (entry.path() != Program())
                    found.push_back(entry.path().string());
        EXPECT_THAT(found, ::testing::IsEmpty());
    }

    fs::path work_;
    int runs_ = 0;
};

TEST_F(CommandLine, HelpNamesEveryOptionAndNeedsNoDisplay) {
    for (const char* help : {"-h", "--help"}) {
        const Outcome run = Start({help});
        EXPECT_EQ(run.exitCode, 0) << help << ":\n" << run.output;
        for (const char* option :
             {"-h, --help", "-v, --version", "--list-devices", "--minimized", "--verbose"})
            EXPECT_THAT(run.output, HasSubstr(option)) << help;
        EXPECT_THAT(run.output, HasSubstr("Usage: " + Program().string()));
    }
    ExpectNothingWritten();
}

TEST_F(CommandLine, VersionIsTheProgramsNameAndVersion) {
    for (const char* version : {"-v", "--version"}) {
        const Outcome run = Start({version});
        EXPECT_EQ(run.exitCode, 0) << version;
        EXPECT_EQ(run.output, "Quorvane v1.1a\n") << version;
    }
    ExpectNothingWritten();
}

// Started where there is no display (over ssh, outside any desktop): one line says what is
// missing, and the program ends with 1 before it opens or writes anything.
TEST_F(CommandLine, WithoutADisplayOneLineSaysSo) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--minimized"}, {"--verbose"}}) {
        const Outcome run = Start(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.output, "Quorvane needs a desktop session: none of DISPLAY, WAYLAND_DISPLAY "
                              "and QT_QPA_PLATFORM is set, and XDG_SESSION_TYPE is not wayland.\n");
    }
    ExpectNothingWritten();
}

TEST_F(CommandLine, UnknownOptionIsAUsageErrorAndOpensNothing) {
    const Outcome run = Start({"--bogus"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_THAT(run.output, HasSubstr("Unknown option 'bogus'"));
    ExpectNothingWritten();
}

// The numbers are those the settings take: the virtual port is -1, each output its place in
// JACK's list; the pedalboard the program would use is joystick 0.
TEST_F(CommandLine, ListDevicesGivesTheSettingsNumbersAndThePedalboard) {
    JackReceiver instrument("quorvane-cli");
    const int device = instrument.InputDeviceNumber();
    ASSERT_GE(device, 0);

    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    // A sanitizer build's runtime would insist on coming before the preloaded pedalboard.
    if (!asan.empty())
        asan += ':';
    asan += "verify_asan_link_order=0";
    const Outcome run = Start({"--list-devices"},
                              {{"LD_PRELOAD", QUORVANE_TEST_PEDALBOARD}, {"ASAN_OPTIONS", asan}});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("\n  -1  Quorvane"));
    char line[256];
    std::snprintf(line, sizeof line, "\n  %2d  %s\n", device, instrument.InputPortName().c_str());
    EXPECT_THAT(run.output, HasSubstr(line));
    EXPECT_THAT(run.output, ::testing::ContainsRegex("\n   0  [^\n]* \\(4 buttons\\)  <- used as "
                                                     "the pedalboard\n"));
    ExpectNothingWritten();
}

} // namespace
} // namespace quorvane::test
