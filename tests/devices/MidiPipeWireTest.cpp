// The JACK output on PipeWire's libjack, as current desktops run it: PipeWire and WirePlumber of
// the test's own, stopped under the open device and started again. CTest runs this with
// PipeWire's libjack in place of jackd's (tests/devices/CMakeLists.txt).
#include "JackReceiver.h"
#include "MidiTestSupport.h"
#include "PipeWireServer.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"

#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <memory>
#include <optional>
#include <string>

using namespace quorvane;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

namespace {

class MidiPipeWireTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        server_.emplace("loss");
        ASSERT_TRUE(server_->Started());
        ASSERT_THAT(jack_get_version_string(), HasSubstr("PipeWire"));
    }
    void TearDown() override { server_.reset(); }
    bool StartServices() { return server_->Restart(); }
    // WirePlumber, then PipeWire, as a desktop's session ends or crashes.
    void StopServices(int signal) { ASSERT_TRUE(server_->Kill(signal)); }

    std::optional<test::PipeWireServer> server_;
};

// The server's end is heard (PipeWire's libjack calls only the plain shutdown callback), and
// once PipeWire and WirePlumber are back the output stands again without a hand on it, on the
// device by its name: what is sent then arrives. A SIGTERM and a SIGKILL.
TEST_P(MidiPipeWireTest, TheOutputComesBackWithARestartedPipeWire) {
    auto owned = std::make_unique<MidiOutJack>();
    const MidiOutBackend& service = *owned;
    MidiPort port(std::move(owned));
    std::string input;
    {
        test::JackReceiver synth("quorvane-pw-synth");
        input = synth.InputPortName();
        const int device = synth.InputDeviceNumber();
        ASSERT_GE(device, 0);
        ASSERT_TRUE(port.OpenDevice(static_cast<std::int16_t>(device)));
        port.SendShortMessage(0x000001C0);
        ASSERT_TRUE(synth.WaitFor(1, 5s));
        ASSERT_NO_FATAL_FAILURE(StopServices(GetParam()));
        ASSERT_TRUE(test::RunUntil([&] { return !service.Serving(); }, 5s))
            << "the output did not hear the server's end";
    }
    port.SendShortMessage(0x000002C0); // dropped: no server
    ASSERT_TRUE(StartServices());
    test::JackReceiver synth("quorvane-pw-synth");
    ASSERT_EQ(synth.InputPortName(), input);
    ASSERT_TRUE(test::RunUntil(
        [&] {
            return service.Serving() &&
                   synth.IsConnected("Quorvane:Quorvane", synth.InputPortName());
        },
        10s));
    port.SendShortMessage(0x000003C0);
    ASSERT_TRUE(synth.WaitFor(1, 5s));
    EXPECT_THAT(synth.Bytes(), ElementsAre(Bytes{0xC0, 0x03}));
    port.CloseDevice();
    port.ReleaseService();
}

INSTANTIATE_TEST_SUITE_P(Stopped, MidiPipeWireTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) {
                             return info.param == SIGTERM ? "BySigterm" : "BySigkill";
                         });

} // namespace
