// The MIDI output's trail in "quorvane.midi": why an open failed, and nothing from a normal
// run unless asked for.
#include "JackReceiver.h"
#include "JackServerFixture.h"
#include "MidiTestSupport.h"
#include "devices/midi/MidiPort.h"

#include <QLoggingCategory>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string_view>

using namespace quorvane;
using namespace std::chrono_literals;
using test::MidiService;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// What reached Qt's message handler from the program's categories; a handler gets no context.
std::vector<std::string>* collected = nullptr;

// While installed, this handler replaces Qt's own, so messages of other categories are swallowed.
// The null check on the category must come first, since a string_view cannot be built from a null
// pointer.
void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (collected && context.category &&
        std::string_view(context.category).starts_with("quorvane."))
        collected->push_back(std::string(context.category) + ": " + text.toStdString());
}

class MidiLogTest : public test::JackServerFixture {
protected:
    // The target is set before the handler is installed, so the first message already has
    // somewhere to go.
    void SetUp() override {
        JackServerFixture::SetUp();
        collected = &lines;
        previous = qInstallMessageHandler(&Collect);
    }
    // The handler is put back before the pointer to this fixture's lines is cleared. Resetting the
    // filter rules keeps a test that turned the categories on from changing what later tests in
    // the process log.
    void TearDown() override {
        qInstallMessageHandler(previous);
        collected = nullptr;
        QLoggingCategory::setFilterRules({});
        JackServerFixture::TearDown();
    }
    std::string Log() const {
        std::string all;
        for (const auto& line : lines)
            all += line + "\n";
        return all;
    }

    std::vector<std::string> lines;
    QtMessageHandler previous = nullptr;
};

// A normal start, with or without a server, a failed open included, logs nothing unless the
// categories are turned on.
TEST_F(MidiLogTest, ByDefaultNothingReachesTheCategories) {
    {
        // The inner scope ends this port before the server starts, so its destruction is covered
        // by the check on the lines too.
        MidiPort port(test::MakeMidiOut(test::MidiService::Program));
        EXPECT_FALSE(port.OpenDevice(0));
    }
    ASSERT_TRUE(Run(QUORVANE_JACKD_START));
    test::JackReceiver rx;
    {
        MidiPort port(test::MakeMidiOut(test::MidiService::Program));
        // The receiver's input is the one destination listed, which makes device 0 valid below.
        ASSERT_EQ(port.ListDevices().size(), 1u);
        ASSERT_TRUE(port.OpenDevice(0));
        // The bytes go out lowest first: 0xC1, then 0x07, a two-byte program change.
        port.SendShortMessage(0x000007C1);
        ASSERT_TRUE(rx.WaitFor(1, 2s));
        ASSERT_TRUE(test::Reopen(port, -1));
        port.CloseDevice();
    }
    // Checked after the port is gone, so that closing and destroying it must be silent as well.
    EXPECT_THAT(lines, IsEmpty()) << Log();
}

struct FailedOpen {
    const char* name;
    MidiService service;
    bool server;
    int device;
    // Each entry must directly follow the category prefix in some collected line; their order is
    // not checked.
    std::vector<std::string> reasons;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FailedOpen& open, std::ostream* out) {
    *out << open.name;
}

class MidiFailedOpenLogTest : public MidiLogTest,
                              public ::testing::WithParamInterface<FailedOpen> {};

// QT_LOGGING_RULES="quorvane.*=true" sets these same rules.
TEST_P(MidiFailedOpenLogTest, ItsReasonIsInTheMidiCategory) {
    // Set before the port exists, so that messages from its construction on are let through.
    QLoggingCategory::setFilterRules("quorvane.*=true");
    // A case without a server short-circuits here and never runs the start command.
    ASSERT_TRUE(!GetParam().server || Run(QUORVANE_JACKD_START));
    MidiPort port(test::MakeMidiOut(GetParam().service));
    EXPECT_FALSE(port.OpenDevice(static_cast<std::int16_t>(GetParam().device)));
    for (const auto& reason : GetParam().reasons)
        EXPECT_THAT(Log(), HasSubstr("quorvane.midi: " + reason));
}

// The cases with a server start no receiver, so the list is empty and device 0 names nothing.
// Device -1 would ask for the own port, so -2 stands for a negative number that is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiFailedOpenLogTest,
    ::testing::Values(
        // The program's words, and libjack's own.
        FailedOpen{"NoServer",
                   MidiService::Program,
                   false,
                   0,
                   {"no JACK server to open the MIDI device on", "libjack: "}},
        // RtMidi's words, from its error callback.
        FailedOpen{"NoServerRtMidi",
                   MidiService::RtMidiOnJack,
                   false,
                   -1,
                   {"RtMidi (error type 8): MidiOutJack::openVirtualPort: JACK error creating "
                    "virtual port"}},
        FailedOpen{"NothingListed",
                   MidiService::Program,
                   true,
                   0,
                   {"MIDI device 0 is not there: no device is listed"}},
        FailedOpen{"NothingListedRtMidi",
                   MidiService::RtMidiOnJack,
                   true,
                   0,
                   {"MIDI device 0 is not there: no device is listed"}},
        FailedOpen{
            "Negative", MidiService::Program, true, -2, {"no MIDI device has the number -2"}},
        FailedOpen{"NegativeRtMidi",
                   MidiService::RtMidiOnJack,
                   true,
                   -2,
                   {"no MIDI device has the number -2"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
