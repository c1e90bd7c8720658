#include "devices/midi/MidiWire.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace quorvane;

namespace {

struct WireCase {
    std::uint32_t word;
    std::vector<std::uint8_t> bytes; // empty: dropped
};

// Names the case by its word in test names and failure reports.
void PrintTo(const WireCase& c, std::ostream* os) {
    *os << "word 0x" << std::hex << c.word;
}

class MidiWireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(MidiWireTest, SendsWhatTheStatusCallsForAndDropsBrokenWords) {
    const auto& c = GetParam();
    const WireMessage wire = WireBytes(c.word);
    const auto bytes = wire.Bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Channel, MidiWireTest,
                         ::testing::Values(WireCase{0x00403C80, {0x80, 0x3C, 0x40}},
                                           WireCase{0x00643C92, {0x92, 0x3C, 0x64}},
                                           WireCase{0x007F45AF, {0xAF, 0x45, 0x7F}},
                                           WireCase{0x007F07B0, {0xB0, 0x07, 0x7F}},
                                           // Program Change and Channel Pressure: the second byte
                                           // is not sent, so whatever it holds does not matter.
                                           WireCase{0x00400CC9, {0xC9, 0x0C}},
                                           WireCase{0x00FF05C0, {0xC0, 0x05}},
                                           WireCase{0x00C830D3, {0xD3, 0x30}},
                                           WireCase{0x00400000 | 0x00E0, {0xE0, 0x00, 0x40}},
                                           // Bits 24-31 are not part of the message.
                                           WireCase{0xAB643C90, {0x90, 0x3C, 0x64}}));

INSTANTIATE_TEST_SUITE_P(
    System, MidiWireTest,
    ::testing::Values(WireCase{0x000023F1, {0xF1, 0x23}}, WireCase{0x000201F2, {0xF2, 0x01, 0x02}},
                      WireCase{0x000005F3, {0xF3, 0x05}}, WireCase{0x00FFFFF6, {0xF6}},
                      WireCase{0x000000F8, {0xF8}}, WireCase{0x000000FA, {0xFA}},
                      WireCase{0x000000FB, {0xFB}}, WireCase{0x000000FC, {0xFC}},
                      WireCase{0x000000FE, {0xFE}}, WireCase{0x000000FF, {0xFF}}));

INSTANTIATE_TEST_SUITE_P(
    Dropped, MidiWireTest,
    ::testing::Values(
        // A status below 0x80 (a kind above 4 in a hand-edited preset) is a data byte.
        WireCase{0x00643C05, {}}, WireCase{0x00000000, {}}, WireCase{0x0000007F, {}},
        // SysEx cannot travel in a short word; F4 F5 F9 FD are undefined.
        WireCase{0x000000F0, {}}, WireCase{0x000000F7, {}}, WireCase{0x000000F4, {}},
        WireCase{0x000000F5, {}}, WireCase{0x000000F9, {}}, WireCase{0x000000FD, {}},
        // A data byte with the top bit set would start another message.
        WireCase{0x00C83C90, {}}, WireCase{0x00FFC8A0, {}}, WireCase{0x000080B0, {}},
        WireCase{0x000080C0, {}}, WireCase{0x000080F1, {}}, WireCase{0x008000F2, {}}));

} // namespace
