#include "JackReceiver.h"
#include "devices/MidiOutRtMidi.h"
#include "devices/MidiPort.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sends everything written to fd 2 into a file while it lives: what libraries print with
// fprintf, std::cerr or write alike. A crash inside leaves its report in that file.
class StderrCapture {
public:
    explicit StderrCapture(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { End(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture; what reached stderr meanwhile.
    std::string Text() {
        End();
        std::ifstream in(file_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void End() {
        if (saved_ < 0)
            return;
        std::cerr.flush();
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    std::filesystem::path file_;
    int saved_ = -1;
};

// These tests start, kill and miss a JACK server of their own, under a name apart from the
// shared test server's, so that server and the tests using it are never touched. The name is
// fixed per build tree: JACK keeps a killed server's entry until a server of the same name
// starts again, and it has room for only eight.
class MidiServerLossTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-midi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        name = QUORVANE_JACK_LOSS_SERVER;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        // The server outlives the start script; as its reaper this process can collect it
        // right after the kill. Left as a zombie, its pid would keep the server name taken.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void TearDown() override {
        Run(QUORVANE_JACKD_STOP);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::filesystem::remove_all(dir);
    }
    bool Run(const char* script) const {
        const std::string command =
            std::string(script) + " " + name + " " + (dir / "jackd.pid").string() + " >&2";
        return std::system(command.c_str()) == 0;
    }
    pid_t ServerPid() const {
        std::ifstream in(dir / "jackd.pid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

    std::filesystem::path dir;
    std::string name;
};

// The ALSA probe fails on a machine without a sequencer, then JACK finds no server: the user
// is told by the program in its own words, so the libraries print nothing either.
TEST_F(MidiServerLossTest, WithNoServerEveryOpenFailsSilentlyAndNothingSentIsKept) {
    MidiPort port;
    {
        StderrCapture err(dir / "stderr.txt");
        EXPECT_THAT(port.ListDevices(), IsEmpty());
        EXPECT_FALSE(port.OpenDevice(0));
        EXPECT_FALSE(port.ReopenDevice(-1));
        EXPECT_EQ(port.Device(), -1);
        port.SendShortMessage(0x00643C90); // dropped: no device
        EXPECT_EQ(err.Text(), "");
    }
    // A server that comes later is found, and only what is sent from then on arrives: the
    // receiver is connected from the open on, so a word kept back would show before this one.
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver rx;
    ASSERT_THAT(rx.MidiInputPorts(), ElementsAre(rx.InputPortName())); // device 0
    ASSERT_TRUE(port.ReopenDevice(0));
    port.SendShortMessage(0x000007C1);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0xC1, 0x07}));
    port.CloseDevice();
}

TEST_F(MidiServerLossTest, WithAServerOpeningSendingAndChangingDevicePrintNothing) {
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver rx;
    StderrCapture err(dir / "stderr.txt");
    {
        MidiPort port;
        const auto names = port.ListDevices();
        EXPECT_THAT(names, ElementsAre(rx.InputPortName()));
        EXPECT_TRUE(port.OpenDevice(-1));
        EXPECT_TRUE(port.ReopenDevice(0));
        port.SendShortMessage(0x000007C1);
        EXPECT_TRUE(rx.WaitFor(1, 2s));
        EXPECT_FALSE(port.ReopenDevice(1));
        port.CloseDevice();
    }
    EXPECT_EQ(err.Text(), "");
}

// After the server's death RtMidi takes about 2,300 more messages into its ring buffer and then
// spins forever in sendMessage; the port must stop sending long before. The test's timeout
// catches a hang.
TEST_F(MidiServerLossTest, KilledServerStopsSendingAndReselectingReopensOnceItIsBack) {
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    // The service is watched through the port's own backend.
    auto owned = std::make_unique<MidiOutRtMidi>();
    const MidiOutBackend& service = *owned;
    MidiPort port(std::move(owned));
    ASSERT_TRUE(port.OpenDevice(-1));
    {
        test::JackReceiver rx;
        ASSERT_TRUE(rx.ConnectFrom("Quorvane:Quorvane"));
        port.SendShortMessage(0x00643C90);
        ASSERT_TRUE(rx.WaitFor(1, 2s));

        const pid_t server = ServerPid();
        ASSERT_EQ(kill(server, SIGKILL), 0);
        ASSERT_EQ(waitpid(server, nullptr, 0), server);
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (service.Alive() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_FALSE(service.Alive()) << "the port did not hear the server's end";
    }
    for (int i = 0; i < 3500; ++i)
        port.SendShortMessage(0x00643C90u | std::uint32_t(i % 128) << 8);

    // Chosen again while the server is still gone: the open fails like any other.
    EXPECT_FALSE(port.ReopenDevice(-1));
    port.SendShortMessage(0x00403C80); // dropped: no device

    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver rx;
    ASSERT_THAT(rx.MidiInputPorts(), ElementsAre(rx.InputPortName())); // device 0
    ASSERT_TRUE(port.ReopenDevice(0));
    EXPECT_TRUE(service.Alive());
    // Only this arrives, though the receiver is connected from the open on: nothing sent
    // while the server was gone was kept for the new one.
    port.SendShortMessage(0x000007C1);
    ASSERT_TRUE(rx.WaitFor(1, 2s));
    EXPECT_THAT(rx.Bytes(), ElementsAre(Bytes{0xC1, 0x07}));
    port.CloseDevice();
}

} // namespace
