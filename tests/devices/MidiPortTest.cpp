// The port's own rules, which no service decides: the device numbers, what counts as the same
// device, a change's outcome, the release. A recording backend stands in for the service, whose
// real behaviour is tested through JACK.
#include "devices/midi/MidiPort.h"

#include "FakeMidiOut.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class MidiPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto fake = std::make_unique<FakeMidiOut>(&calls);
        backend = fake.get();
        backend->names = {"synth:in", "drums:in", "bass:in"};
        port = std::make_unique<MidiPort>(std::move(fake));
        QObject::connect(
            port.get(), &MidiPort::DeviceChanged, [this](std::int16_t device, bool opened) {
                outcomes.push_back(std::to_string(device) + (opened ? " opened" : " failed"));
            });
    }
    // The outcomes come queued, as the program's event loop delivers them.
    std::vector<std::string> Outcomes() {
        QCoreApplication::processEvents();
        return std::exchange(outcomes, {});
    }
    bool Sends() { return port->SendShortMessage(0x00643C90); }

    std::vector<std::string> calls;
    std::vector<std::string> outcomes;
    FakeMidiOut* backend = nullptr;
    std::unique_ptr<MidiPort> port;
};

struct Choice {
    const char* name;
    int device; // as the device box or the settings give it
    std::int16_t held;
    const char* call;
    bool opened;
};

void PrintTo(const Choice& c, std::ostream* out) {
    *out << c.name;
}

class MidiPortChoiceTest : public MidiPortTest, public ::testing::WithParamInterface<Choice> {};

// A device number names the destination at its place in the list when it is opened; -1 the own
// port alone. Device() holds the number chosen (its low 16 bits, signed), opened or not.
TEST_P(MidiPortChoiceTest, ANumberNamesTheDestinationAtItsPlace) {
    const Choice& c = GetParam();
    port->ReopenDevice(c.device);
    EXPECT_EQ(port->Device(), c.held);
    EXPECT_THAT(calls, ElementsAre(c.call));
    EXPECT_THAT(Outcomes(),
                ElementsAre(std::to_string(c.held) + (c.opened ? " opened" : " failed")));
    EXPECT_EQ(Sends(), c.opened);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiPortChoiceTest,
    ::testing::Values(Choice{"First", 0, 0, "route synth:in", true},
                      Choice{"Last", 2, 2, "route bass:in", true},
                      Choice{"OwnPort", -1, -1, "route own port", true},
                      Choice{"OwnPortAs65535", 65535, -1, "route own port", true},
                      Choice{"OnePastTheEnd", 3, 3, "route nothing", false},
                      Choice{"LowSixteenBits", 0x10005, 5, "route nothing", false},
                      Choice{"NegativeOtherThanMinusOne", -2, -2, "route nothing", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The same device naming the same destination keeps the port as it stands (a device box re-opens
// -1 on every keystroke, and what a patchbay connected must stay); anything else moves it: a
// number whose entry moved, a service that went away under the route, a failed open.
TEST_F(MidiPortTest, TheSameDeviceNamingTheSameDestinationKeepsThePort) {
    ASSERT_TRUE(port->OpenDevice(1));
    port->ReopenDevice(1);
    port->ReopenDevice(-1);
    port->ReopenDevice(-1);
    port->ReopenDevice(1);
    backend->names = {"synth:in", "bass:in"}; // drums left: device 1 is the bass now
    port->ReopenDevice(1);
    backend->gone = true; // the service went away under the route
    port->ReopenDevice(1);
    backend->gone = false;
    backend->routeSucceeds = false;
    port->ReopenDevice(0);
    backend->routeSucceeds = true;
    port->ReopenDevice(0); // after a failure nothing is kept
    EXPECT_THAT(calls,
                ElementsAre("route drums:in", "route own port", "route drums:in", "route bass:in",
                            "route bass:in", "route synth:in", "route synth:in"));
    EXPECT_THAT(Outcomes(), ElementsAre("1 opened", "-1 opened", "-1 opened", "1 opened",
                                        "1 opened", "1 opened", "0 failed", "0 opened"));
}

// A change is handed over at once; until its outcome, what is sent is taken for the new device,
// and choosing it again asks nothing more. A failure then drops what comes after it, and an
// outcome that a later choice overtook changes nothing of the later one.
TEST_F(MidiPortTest, AChangeUnderWayTakesWhatIsSentAndItsOutcomeComesOnce) {
    ASSERT_TRUE(port->OpenDevice(0));
    backend->later = true;
    port->ReopenDevice(1);
    port->ReopenDevice(1);
    EXPECT_TRUE(Sends());
    EXPECT_THAT(Outcomes(), IsEmpty());
    backend->Finish(/*fail=*/true);
    EXPECT_THAT(Outcomes(), ElementsAre("1 failed"));
    EXPECT_FALSE(Sends());

    port->ReopenDevice(2);
    port->ReopenDevice(-1);
    backend->Finish(); // both: 2 then -1
    EXPECT_THAT(Outcomes(), ElementsAre("2 opened", "-1 opened"));
    EXPECT_EQ(port->Device(), -1);
    EXPECT_TRUE(Sends());
    backend->later = false;
    port->ReopenDevice(-1); // kept: the later choice is the one in force
    EXPECT_THAT(calls, ElementsAre("route synth:in", "route drums:in", "send 3", "route bass:in",
                                   "route own port", "send 3"));
}

// The start-up's open tells its outcome itself, as it returns.
TEST_F(MidiPortTest, TheStartUpOpenReturnsItsOutcome) {
    EXPECT_FALSE(port->OpenDevice(7));
    EXPECT_EQ(port->Device(), 7);
    EXPECT_TRUE(port->OpenDevice(-1));
    EXPECT_THAT(Outcomes(), IsEmpty());
}

TEST_F(MidiPortTest, AfterTheReleaseNothingOpensListsOrSends) {
    ASSERT_TRUE(port->OpenDevice(-1));
    port->CloseDevice();
    EXPECT_FALSE(Sends());
    port->ReleaseService();
    port->ReleaseService();
    EXPECT_THAT(port->ListDevices(), IsEmpty());
    EXPECT_FALSE(port->OpenDevice(0));
    port->ReopenDevice(1);
    EXPECT_FALSE(Sends());
    EXPECT_THAT(Outcomes(), ElementsAre("1 failed"));
    EXPECT_THAT(calls, ElementsAre("route own port", "release"));
    EXPECT_EQ(port->Device(), 1);
}

// What the trail says of a number that names nothing, its counts in words that agree.
TEST(MidiPortDestinationTest, ANumberThatNamesNothingSaysWhy) {
    static std::vector<std::string> told;
    QLoggingCategory::setFilterRules(QStringLiteral("quorvane.midi=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            told.push_back(text.toStdString());
        });
    const struct {
        std::int16_t device;
        std::size_t listed;
        const char* said;
    } cases[] = {
        {0, 0, "MIDI device 0 is not there: no device is listed"},
        {1, 1, "MIDI device 1 is not there: one device is listed"},
        {7, 2, "MIDI device 7 is not there: 2 devices are listed"},
        {-2, 2, "no MIDI device has the number -2"},
    };
    for (const auto& c : cases) {
        told.clear();
        EXPECT_EQ(MidiPort::DestinationOf(c.device, std::vector<std::string>(c.listed, "x")),
                  std::nullopt);
        EXPECT_THAT(told, ElementsAre(c.said));
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules({});
}

TEST_F(MidiPortTest, DeviceCountIsHeldAsSixteenBitSigned) {
    backend->names.assign(40000, "x"); // reads as a negative count
    EXPECT_THAT(port->ListDevices(), IsEmpty());
    backend->names.assign(65539, "x"); // reads as 3
    EXPECT_EQ(port->ListDevices().size(), 3u);
}

} // namespace
