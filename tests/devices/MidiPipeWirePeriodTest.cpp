// The period the JACK output states on PipeWire's libjack, seen from outside: the node's
// properties as PipeWire shows them (pw-dump), and the period a watcher's cycles run at. CTest
// runs it with PipeWire's libjack and with the user's own environment of each case
// (tests/devices/CMakeLists.txt): the watcher takes PIPEWIRE_PROPS from there as every client of
// the process does, and that makes it hold no quantum of its own.
#include "JackReceiver.h"
#include "MidiTestSupport.h"
#include "PipeWireServer.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"
#include "devices/midi/jack/PipeWireEnvironment.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

using namespace quorvane;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// Made in main while the process has one thread, as the program makes it.
std::shared_ptr<PipeWireEnvironment> installed;

// The trail of "quorvane.midi", from whichever thread logs.
std::mutex trailLock;
std::string trail;

void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (context.category && std::string_view(context.category) == "quorvane.midi") {
        const std::lock_guard lock(trailLock);
        trail += text.toStdString() + "\n";
    }
}

bool TrailHas(const std::string& text) {
    const std::lock_guard lock(trailLock);
    return trail.find(text) != std::string::npos;
}

// What pw-dump prints.
std::string Dump() {
    std::string text;
    if (std::FILE* dump = popen("pw-dump 2>/dev/null", "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, dump)) > 0)
            text.append(buffer, n);
        pclose(dump);
    }
    return text;
}

// A node's properties as PipeWire shows them: none while no node of that name is there, else
// the value of `key` ("" when the node has no such key).
std::optional<std::string> NodeProperty(const std::string& node, const std::string& key) {
    const std::string text = Dump();
    const auto name = text.find("\"node.name\": \"" + node + "\"");
    if (name == std::string::npos)
        return std::nullopt;
    // The properties are one flat object around the name.
    const auto begin = text.rfind('{', name);
    const auto end = text.find('}', name);
    const std::string props = text.substr(begin, end - begin);
    const std::string quoted = "\"" + key + "\": ";
    const auto at = props.find(quoted);
    if (at == std::string::npos)
        return std::string();
    auto value = props.substr(at + quoted.size());
    value = value.substr(0, value.find_first_of(",\n"));
    if (value.size() >= 2 && value.front() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

// Waits until the node of the program's client shows `key` as `value` (none: the node gone).
bool NodeShows(const std::string& key, const std::optional<std::string>& value) {
    return test::RunUntil([&] { return NodeProperty(kOutputClientName, key) == value; }, 10s);
}

bool PeriodIs(const test::JackReceiver& watcher, std::uint32_t frames) {
    return test::RunUntil([&] { return watcher.PeriodFrames() == frames; }, 10s);
}

class MidiPipeWirePeriodTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new test::PipeWireServer("period"); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->Started());
        ASSERT_THAT(jack_get_version_string(), HasSubstr("PipeWire"));
        ASSERT_NE(installed, nullptr);
    }

    // A port on an output that states the need of "jack_latency" as read.
    static std::unique_ptr<MidiPort> Port(std::optional<std::int64_t> configured) {
        return std::make_unique<MidiPort>(
            std::make_unique<MidiOutJack>(JackPeriodNeed(configured, installed)));
    }

    static test::PipeWireServer* server_;
};

test::PipeWireServer* MidiPipeWirePeriodTest::server_ = nullptr;

// Without the setting: 256 frames at 48 kHz on the program's node, not holding the quantum, the
// graph at 256 while the client is there; after a device that cannot be opened (no client then)
// and after the release, the node is gone and the graph back at 1024. A second open states it
// again.
TEST_F(MidiPipeWirePeriodTest, TheNeedHoldsWhileTheClientIsOpenAndGoesWithIt) {
    std::unique_ptr<MidiPort> port = Port(std::nullopt);
    ASSERT_TRUE(port->OpenDevice(-1));
    EXPECT_TRUE(NodeShows("node.latency", "256/48000"));
    EXPECT_TRUE(NodeShows("node.lock-quantum", "false"));
    test::JackReceiver watcher("quorvane-pw-watcher");
    EXPECT_TRUE(PeriodIs(watcher, 256));
    // The user's own value is back in the environment once the client is open.
    EXPECT_STREQ(std::getenv("PIPEWIRE_PROPS"), "node.lock-quantum = false");

    EXPECT_FALSE(port->OpenDevice(999));
    EXPECT_TRUE(NodeShows("node.latency", std::nullopt));
    EXPECT_TRUE(PeriodIs(watcher, 1024));

    ASSERT_TRUE(port->OpenDevice(-1));
    EXPECT_TRUE(NodeShows("node.latency", "256/48000"));
    EXPECT_TRUE(PeriodIs(watcher, 256));
    port->ReleaseService();
    EXPECT_TRUE(NodeShows("node.latency", std::nullopt));
    EXPECT_TRUE(PeriodIs(watcher, 1024));
}

// A value of the setting is asked for as it is, 0 asks for nothing, and one it does not allow
// asks for the default.
TEST_F(MidiPipeWirePeriodTest, TheSettingDecidesTheNeed) {
    const struct {
        std::optional<std::int64_t> configured;
        std::string latency; // "" none
    } cases[] = {{128, "128/48000"}, {0, ""}, {300, "256/48000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured.value_or(-1));
        std::unique_ptr<MidiPort> port = Port(c.configured);
        ASSERT_TRUE(port->OpenDevice(-1));
        EXPECT_TRUE(NodeShows("node.latency", c.latency));
        port->ReleaseService();
        EXPECT_TRUE(NodeShows("node.latency", std::nullopt));
    }
}

// The need is a time: at a graph that runs at 44.1 kHz it is stated at that rate.
TEST_F(MidiPipeWirePeriodTest, TheNeedIsStatedAtTheGraphsRate) {
    ASSERT_EQ(std::system("pw-metadata -n settings 0 clock.force-rate 44100 >/dev/null"), 0);
    test::JackReceiver watcher("quorvane-pw-watcher");
    std::unique_ptr<MidiPort> port = Port(std::nullopt);
    ASSERT_TRUE(port->OpenDevice(-1));
    EXPECT_TRUE(NodeShows("node.latency", "256/44100"));
    EXPECT_TRUE(PeriodIs(watcher, 256));
    port->ReleaseService();
    EXPECT_EQ(std::system("pw-metadata -n settings 0 clock.force-rate 0 >/dev/null"), 0);
}

// --verbose's trail: what was asked and why at the open, then the period the graph runs at once
// the client has run.
TEST_F(MidiPipeWirePeriodTest, TheTrailTellsTheNeedAndTheGraphsPeriod) {
    QLoggingCategory::setFilterRules(QStringLiteral("quorvane.midi=true"));
    const QtMessageHandler previous = qInstallMessageHandler(&Collect);
    std::unique_ptr<MidiPort> port = Port(512);
    ASSERT_TRUE(port->OpenDevice(-1));
    EXPECT_TRUE(test::RunUntil(
        [] {
            return TrailHas("on PipeWire: the JACK client asks for a period of 512 frames (10.7 "
                            "ms at 48000 Hz): jack_latency=512\n") &&
                   TrailHas("the JACK graph runs at a period of 512 frames (10.7 ms at 48000 "
                            "Hz)\n");
        },
        10s))
        << trail;
    port->ReleaseService();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules({});
}

// The user's own PIPEWIRE_LATENCY (the environment CTest gives this case) is the node's, and
// nothing of the program's is added.
TEST_F(MidiPipeWirePeriodTest, TheUsersOwnLatencyIsKept) {
    const char* users = std::getenv("PIPEWIRE_LATENCY");
    ASSERT_NE(users, nullptr) << "run by CTest with the user's PIPEWIRE_LATENCY";
    EXPECT_EQ(installed->UsersOwn(), std::string("PIPEWIRE_LATENCY=") + users);
    std::unique_ptr<MidiPort> port = Port(std::nullopt);
    ASSERT_TRUE(port->OpenDevice(-1));
    EXPECT_TRUE(NodeShows("node.latency", users));
    // The user's PIPEWIRE_PROPS is as it was.
    EXPECT_STREQ(std::getenv("PIPEWIRE_PROPS"), "node.lock-quantum = false");
    port->ReleaseService();
}

} // namespace

int main(int argc, char** argv) {
    installed = PipeWireEnvironment::Install();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
