// The JACK output's life when its server stops answering: a jackd of the test's own stopped with
// SIGSTOP (a hung server: its socket stays open, so no shutdown callback comes, and every request
// waits) and continued with SIGCONT. Whatever the server does, each call on the port returns and
// each change has its outcome within its bound, nothing goes to the wrong device, no open starts
// while a close is under way; and once the server answers the output is usable again. Then the
// client's life through every state, told as it goes.
#include "JackReceiver.h"
#include "JackServerFixture.h"
#include "MidiTestSupport.h"
#include "StallingClient.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"

#include <QLoggingCategory>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string_view>
#include <thread>

using namespace quorvane;
using namespace std::chrono_literals;
using State = MidiOutJack::State;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Bytes = std::vector<std::uint8_t>;

namespace {

char Letter(State state) {
    return "OJUGRC"[static_cast<int>(state)];
}

// The join, the server's end, tries in vain, the join to the server back, one rejoin or more,
// the close: JUG (JG)* JU (RU)+ CO.
bool WalkedThroughEachState(std::string_view walk) {
    const auto take = [&walk](std::string_view part) {
        if (!walk.starts_with(part))
            return false;
        walk.remove_prefix(part.size());
        return true;
    };
    if (!take("JUG"))
        return false;
    while (take("JG")) {
    }
    if (!take("JU") || !take("RU"))
        return false;
    while (take("RU")) {
    }
    return take("CO") && walk.empty();
}

// What reached Qt's message handler from the program's categories; a handler gets no context.
std::vector<std::string>* collected = nullptr;

void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (collected && context.category &&
        std::string_view(context.category).starts_with("quorvane."))
        collected->push_back(text.toStdString());
}

class MidiServerStopTest : public test::JackServerFixture {
protected:
    void SetUp() override {
        JackServerFixture::SetUp();
        ASSERT_TRUE(Run(QUORVANE_JACKD_START));
        QLoggingCategory::setFilterRules("quorvane.*=true");
        collected = &log;
        previous = qInstallMessageHandler(&Collect);
        a.emplace("quorvane-a");
        b.emplace("quorvane-b");
        auto owned = std::make_unique<MidiOutJack>();
        jack = owned.get();
        QObject::connect(jack, &MidiOutJack::ClientStateChanged,
                         [this](State state) { walk += Letter(state); });
        port.emplace(std::move(owned));
        QObject::connect(
            &*port, &MidiPort::DeviceChanged,
            [this](std::int16_t device, bool opened) { outcomes.emplace_back(device, opened); });
    }
    void TearDown() override {
        Continue();
        if (HasFailure())
            for (const std::string& line : log)
                std::fprintf(stderr, "quorvane.midi: %s\n", line.c_str());
        port.reset();
        a.reset();
        b.reset();
        qInstallMessageHandler(previous);
        collected = nullptr;
        QLoggingCategory::setFilterRules({});
        JackServerFixture::TearDown();
    }

    // The server stops answering, or answers again. A stop takes hold a moment after the
    // signal: until each of the server's threads is stopped, and a cycle it had already handed
    // to the clients has ended, nothing here may count on it.
    void Stop() {
        const pid_t server = ServerPid();
        ASSERT_EQ(kill(server, SIGSTOP), 0);
        stopped = true;
        ASSERT_TRUE(test::RunUntil([&] { return AllStopped(server); }, 5s))
            << "the server's threads did not stop";
        std::this_thread::sleep_for(50ms);
    }
    static bool AllStopped(pid_t pid) {
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream in(task.path() / "stat");
            std::string stat((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            const auto end = stat.rfind(')');
            if (end == std::string::npos || end + 2 >= stat.size() ||
                (stat[end + 2] != 'T' && stat[end + 2] != 't'))
                return false;
        }
        return !error;
    }
    void Continue() {
        if (stopped)
            kill(ServerPid(), SIGCONT);
        stopped = false;
    }
    bool RunUntilState(State state, std::chrono::milliseconds timeout = 10s) {
        return test::RunUntil([&] { return jack->ClientState() == state; }, timeout);
    }
    bool Logged(const std::string& part) const {
        for (const std::string& line : log)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
    long Joins() const {
        const auto names = a->ClientsJoined();
        return static_cast<long>(std::count(names.begin(), names.end(), std::string("Quorvane")));
    }
    // The last outcome of a change to `device`.
    std::optional<bool> Outcome(std::int16_t device) const {
        std::optional<bool> last;
        for (const auto& [changed, opened] : outcomes)
            if (changed == device)
                last = opened;
        return last;
    }
    // The port's device numbers for the two receivers, asked of the server.
    int A() const { return a->InputDeviceNumber(); }
    int B() const { return b->InputDeviceNumber(); }

    std::optional<test::JackReceiver> a, b;
    MidiOutJack* jack = nullptr;
    std::optional<MidiPort> port;
    std::string walk; // the states told, one letter each (Letter)
    std::vector<std::pair<std::int16_t, bool>> outcomes;
    std::vector<std::string> log;
    QtMessageHandler previous = nullptr;
    bool stopped = false;
};

// The early join waits for a server that does not answer; the start-up's list and open do not
// wait past the join's bound: no server for this start. Once the server answers, the next
// change of device opens.
TEST_F(MidiServerStopTest, StoppedDuringTheOpenTheStartUpGoesOnWithoutAServer) {
    const int device = B();
    ASSERT_NO_FATAL_FAILURE(Stop());
    port->JoinServiceEarly();
    ASSERT_TRUE(RunUntilState(State::Joining));
    EXPECT_THAT(port->ListDevices(), IsEmpty());
    // At once: the change's own bound (3 s) is not waited out for a server already missed.
    const auto openAsked = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->OpenDevice(static_cast<std::int16_t>(device)));
    EXPECT_LT(std::chrono::steady_clock::now() - openAsked, 1500ms);
    EXPECT_EQ(jack->ClientState(), State::Joining);
    EXPECT_TRUE(Logged("JACK did not answer within 2000 ms: no JACK server for this start"));
    EXPECT_FALSE(port->SendShortMessage(0x000001C0));
    Continue();
    // The join ends, and the start-up's open, given up, closes what it would have opened.
    ASSERT_TRUE(RunUntilState(State::Out));
    ASSERT_TRUE(test::Reopen(*port, device));
    EXPECT_TRUE(port->SendShortMessage(0x000002C0));
    ASSERT_TRUE(b->WaitFor(1, 2s));
    EXPECT_THAT(b->Bytes(), ElementsAre(Bytes{0xC0, 0x02}));
    EXPECT_EQ(walk, "JUCOJU");
}

// A row of the table: what the output had done when the server stopped, and what is asked then.
struct Stopped {
    const char* name;
    // Sent after the stop, before the change: these cannot reach the old device.
    std::vector<std::pair<std::uint32_t, MessageRole>> unsent;
    const char* warned; // the trail's word for the bound that was hit
};

void PrintTo(const Stopped& s, std::ostream* out) {
    *out << s.name;
}

class MidiServerStopChangeTest : public MidiServerStopTest,
                                 public ::testing::WithParamInterface<Stopped> {};

// A change of device while the server does not answer: the call returns at once, the outcome is
// a failure within its bound, what was sent before and could not go out never reaches the new
// device, and after the server answers the device opens as ever.
TEST_P(MidiServerStopChangeTest, AChangeWhileStoppedFailsInTimeAndSendsNothingAstray) {
    ASSERT_TRUE(port->OpenDevice(static_cast<std::int16_t>(A())));
    ASSERT_TRUE(port->SendShortMessage(0x000001C0));
    ASSERT_TRUE(a->WaitFor(1, 2s));
    const int toB = B();
    ASSERT_NO_FATAL_FAILURE(Stop());
    for (const auto& [word, role] : GetParam().unsent)
        EXPECT_TRUE(port->SendShortMessage(word, std::nullopt, role));
    EXPECT_FALSE(test::Reopen(*port, toB));
    EXPECT_TRUE(Logged(GetParam().warned)) << ::testing::PrintToString(log);
    EXPECT_TRUE(Logged("JACK did not answer within 3000 ms"));
    EXPECT_FALSE(port->SendShortMessage(0x000009C0)) << "no device is open after the failure";
    Continue();
    // The change, given up, is undone once the server answers: nothing stays open.
    ASSERT_TRUE(RunUntilState(State::Out));
    ASSERT_TRUE(test::Reopen(*port, toB));
    ASSERT_TRUE(port->SendShortMessage(0x000003C0));
    ASSERT_TRUE(b->WaitFor(1, 2s));
    test::RunFor(100ms);
    EXPECT_THAT(b->Bytes(), ElementsAre(Bytes{0xC0, 0x03}));
    EXPECT_THAT(a->Bytes(), ElementsAre(Bytes{0xC0, 0x01}));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MidiServerStopChangeTest,
    ::testing::Values(
        // Nothing waits: the drain waits for a cycle in vain, then the disconnect and the
        // connect wait for the server.
        Stopped{"DuringAConnect", {}, "JACK ran no cycle within 250 ms"},
        // What waits is set aside when the drain's bound is hit, the owed release too: it could
        // not reach the old device, and must not reach the new one.
        Stopped{"DuringADrain",
                {{0x00403C90, MessageRole::Press}, {0x00003C80, MessageRole::OwedRelease}},
                "2 MIDI messages set aside, among them 1 owed release"}),
    [](const auto& info) { return std::string(info.param.name); });

// While the server does not answer, a press's message that cannot reach the wire within 200 ms of
// its moment is dropped and counted, never sent late; the release owed for a press that went out
// goes as soon as the server answers again, so no note hangs.
TEST_F(MidiServerStopTest, WhileStoppedALatePressIsDroppedAndAnOwedReleaseWaits) {
    ASSERT_TRUE(port->OpenDevice(static_cast<std::int16_t>(A())));
    ASSERT_TRUE(port->SendShortMessage(0x00403C90));
    ASSERT_TRUE(a->WaitFor(1, 2s));
    ASSERT_NO_FATAL_FAILURE(Stop());
    const auto now = std::chrono::steady_clock::now();
    EXPECT_TRUE(port->SendShortMessage(0x00403E90, now, MessageRole::Press));
    EXPECT_TRUE(port->SendShortMessage(0x00003C80, now, MessageRole::OwedRelease));
    test::RunFor(400ms);
    Continue();
    ASSERT_TRUE(a->WaitFor(2, 2s))
        << a->Count() << " arrived; the receiver heard " << a->Xruns() << " xruns";
    ASSERT_TRUE(test::RunUntil([&] { return Logged("1 press message dropped"); }, 2s));
    test::RunFor(100ms);
    EXPECT_THAT(a->Bytes(), ElementsAre(Bytes{0x90, 0x3C, 0x40}, Bytes{0x80, 0x3C, 0x00}));
}

// The shut-down's release while the server does not answer: it returns within its bound, and
// tells that libjack was left a close.
TEST_F(MidiServerStopTest, StoppedDuringACloseTheReleaseReturnsInTime) {
    ASSERT_TRUE(port->OpenDevice(-1));
    ASSERT_NO_FATAL_FAILURE(Stop());
    port->CloseDevice();
    port->ReleaseService();
    EXPECT_TRUE(port->ServiceLeftBehind());
    EXPECT_TRUE(Logged("the JACK client did not close within 1000 ms"));
    test::RunFor(50ms);
    EXPECT_EQ(jack->ClientState(), State::Closing);
    Continue();
    ASSERT_TRUE(RunUntilState(State::Out));
    EXPECT_EQ(walk, "JUCO");
}

// A close that has not returned holds back the next open: libjack's process-wide lock would make
// the open wait for it anyway, and one that never returns must not freeze the window. The open
// asked for meanwhile runs once the close is through, if its bound has not passed by then.
TEST_F(MidiServerStopTest, AnOverdueCloseHoldsTheNextOpenBackUntilItReturns) {
    ASSERT_TRUE(port->OpenDevice(static_cast<std::int16_t>(A())));
    ASSERT_NO_FATAL_FAILURE(Stop());
    // Past the end: nothing opens, so the client closes, and the close waits for the server.
    port->ReopenDevice(7);
    ASSERT_TRUE(RunUntilState(State::Closing));
    port->ReopenDevice(-1);
    test::RunFor(500ms);
    EXPECT_EQ(jack->ClientState(), State::Closing) << "an open started beside the close";
    Continue();
    ASSERT_TRUE(test::RunUntil([&] { return Outcome(-1).has_value(); }, 5s));
    EXPECT_EQ(Outcome(7), false);
    EXPECT_EQ(Outcome(-1), true);
    EXPECT_EQ(port->Device(), -1);
    ASSERT_TRUE(a->ConnectFrom("Quorvane:Quorvane"));
    ASSERT_TRUE(port->SendShortMessage(0x000005C0));
    ASSERT_TRUE(a->WaitFor(1, 2s));
    EXPECT_EQ(walk, "JUCOJU");
    EXPECT_EQ(Joins(), 2);

    // And one whose bound passes while the close is still under way fails; none opens later.
    ASSERT_NO_FATAL_FAILURE(Stop());
    port->ReopenDevice(9);
    ASSERT_TRUE(RunUntilState(State::Closing));
    EXPECT_FALSE(test::Reopen(*port, -1));
    Continue();
    ASSERT_TRUE(RunUntilState(State::Out));
    test::RunFor(300ms);
    EXPECT_EQ(jack->ClientState(), State::Out);
    EXPECT_EQ(Joins(), 2);
}

// The client's life through each of its states, in turn, as the output tells them: the join, the
// server's end, the tries until it is back, a rejoin when the server reports a client not
// finished right after the return, and the release.
TEST_F(MidiServerStopTest, TheClientGoesThroughEachStateInTurn) {
    EXPECT_EQ(jack->ClientState(), State::Out);
    port->JoinServiceEarly();
    ASSERT_TRUE(port->OpenDevice(static_cast<std::int16_t>(A())));
    EXPECT_EQ(jack->ClientState(), State::Up);
    a.reset();
    b.reset();
    ASSERT_NO_FATAL_FAILURE(KillServer());
    ASSERT_TRUE(RunUntilState(State::Gone));
    test::RunFor(1200ms); // a try in vain
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    std::optional<test::StallingClient> stalling;
    stalling.emplace();
    // The join to the server that came back (a rejoin may already have followed it).
    const auto back = [&] { return walk.find("JU", walk.rfind('G')) != std::string::npos; };
    ASSERT_TRUE(test::RunUntil(back, 5s)) << walk;
    const std::size_t returned = walk.rfind('G');
    // Within the watch's second after the return.
    stalling->Stall(40ms);
    ASSERT_TRUE(test::RunUntil([&] { return walk.find("RU", returned) != std::string::npos; }, 3s))
        << walk;
    stalling.reset();
    port->CloseDevice();
    port->ReleaseService();
    test::RunFor(50ms);
    EXPECT_EQ(jack->ClientState(), State::Out);
    EXPECT_TRUE(WalkedThroughEachState(walk)) << walk;
}

} // namespace
