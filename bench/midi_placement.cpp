// Where the JACK output puts a timed message: for each message, the frame it arrived at in a
// receiving JACK client against the frame it is due at (the frame of its moment, as the
// server's clock maps it, plus one period), and the distance from its moment to the wire.
//
//   quorvane_midi_placement [MESSAGES [PERIOD]]   (default 1000, both periods)
//
// At JACK periods of 64 and 1024 frames (48 kHz), each on a JACK server of its own started anew
// (QUORVANE_BENCH_JACK_SERVER names it), two runs of MESSAGES: messages handed over at their
// moment, and messages whose moment lies 0 to 500 us back, as a pedal report reaches the output
// a little after its moment. Messages are sent one at a time at random moments (0 to 3 ms
// apart, so they fall anywhere in a cycle). A message handed over after the cycle that holds
// its frame began is late: it goes at the start of the next cycle. Prints for each run the
// counts on time (within a frame of due), late and early, how late the late ones were, and the
// percentiles of moment to wire; for each server the xruns its log tells. A message the server
// lost or copied in an xrun (tests/jack/Delivery: in a cycle the receiver missed, could not read
// whole, or was handed twice) is told apart; exits non-zero when any other message is lost, or
// one is wrong.
#include "Delivery.h"
#include "JackReceiver.h"
#include "JackServer.h"
#include "Stage.h"
#include "devices/midi/MidiPort.h"
#include "devices/midi/jack/MidiOutJack.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace quorvane;
using namespace std::chrono_literals;
using test::NearestRank;

// The message numbered i: a note-on whose two data bytes tell i (unique for i below 16,129).
std::vector<std::uint8_t> Bytes(std::size_t i) {
    return {0x90, static_cast<std::uint8_t>(i % 128), static_cast<std::uint8_t>(i / 128 % 127 + 1)};
}

// The receiver's cycles near a frame, for a message lost there.
void PrintCyclesAround(const std::vector<test::ReceiverCycle>& cycles, std::uint32_t frame,
                       std::uint32_t period) {
    std::fprintf(stderr,
                 "  the receiver's cycles near frame %u (first frame:events:unread):", frame);
    for (const test::ReceiverCycle& c : cycles)
        if (std::abs(static_cast<std::int32_t>(c.start - frame)) <=
            static_cast<std::int32_t>(8 * period))
            std::fprintf(stderr, " %u:%u:%u", c.start, c.events, c.unread);
    std::fprintf(stderr, "\n");
}

// One run of `count` messages on the server that runs; false when one is lost or wrong.
bool Place(std::size_t count, long maxAgeUs) {
    test::JackReceiver rx("quorvane-placement-rx");
    auto owned = std::make_unique<MidiOutJack>();
    MidiOutJack& out = *owned;
    MidiPort port(std::move(owned));
    const int device = rx.InputDeviceNumber();
    if (device < 0 || !port.OpenDevice(static_cast<std::int16_t>(device))) {
        std::fprintf(stderr, "the receiver could not be opened as MIDI device %d\n", device);
        return false;
    }
    // PipeWire makes a connection some cycles after jack_connect() returns: a first message
    // shows it is made.
    const std::uint8_t first[] = {0xC0, 0x00};
    out.Send(first, std::nullopt, MessageRole::Press);
    if (!rx.WaitFor(1, 2s)) {
        std::fprintf(stderr, "the first message did not arrive\n");
        return false;
    }
    rx.Clear();
    const std::uint32_t period = rx.PeriodFrames();
    const double frameUs = static_cast<double>(rx.PeriodNs()) / 1000.0 / period;

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gapUs(0, 3000);
    std::uniform_int_distribution<long> ageUs(0, maxAgeUs);
    std::vector<std::uint32_t> due;
    std::vector<std::int64_t> moments;
    for (std::size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(gapUs(rng)));
        const std::int64_t moment = test::MonotonicNs() - ageUs(rng) * 1000;
        const std::vector<std::uint8_t> bytes = Bytes(i);
        out.Send(bytes, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(moment)),
                 MessageRole::Press);
        due.push_back(rx.FrameAt(moment) + period);
        moments.push_back(moment);
    }
    const bool allCame = rx.WaitFor(count, 5s);
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::size_t i = 0; i < count; ++i)
        sent.push_back(Bytes(i));
    auto got = rx.Messages();
    auto cycles = rx.Cycles();
    test::Delivery delivery = test::AccountDelivery(sent, got, cycles, period);
    // A copy can make up the count while the last message is still on its way.
    if (allCame && !delivery.lost.empty()) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(rx.PeriodNs() * 20));
        got = rx.Messages();
        cycles = rx.Cycles();
        delivery = test::AccountDelivery(sent, got, cycles, period);
    }
    const std::size_t wrong = delivery.wrong, lost = delivery.lost.size(),
                      lostByServer = delivery.lostByServer.size();
    const bool debug = std::getenv("QUORVANE_PLACEMENT_DEBUG") != nullptr;
    for (const std::size_t i : delivery.lost) {
        std::fprintf(stderr, "lost: message %zu, due at frame %u\n", i, due[i]);
        if (debug)
            PrintCyclesAround(cycles, due[i], period);
    }
    std::size_t lostUnread = 0;
    for (const auto& [i, cycle, missed] : delivery.lostByServer) {
        lostUnread += missed ? 0 : 1;
        std::fprintf(stderr,
                     missed ? "lost by the server in a cycle the receiver missed (xrun): message "
                              "%zu, due at frame %u, the receiver missed the cycle at frame %u\n"
                            : "lost by the server while the receiver read the cycle (xrun): "
                              "message %zu, due at frame %u, the cycle at frame %u had events "
                              "the receiver could not read\n",
                     i, due[i], cycle);
        if (debug)
            PrintCyclesAround(cycles, due[i], period);
    }
    if (!allCame || lost + lostByServer > 0) {
        std::fprintf(stderr, "%zu of %zu messages arrived (xruns seen by the receiver: %llu)\n",
                     rx.Count(), count, static_cast<unsigned long long>(rx.Xruns()));
        if (debug)
            for (const auto& m : got)
                std::fprintf(stderr, "  %02x %02x %02x frame %u offset %u\n", m.bytes[0],
                             m.bytes.size() > 1 ? m.bytes[1] : 0,
                             m.bytes.size() > 2 ? m.bytes[2] : 0, m.frame, m.offset);
        if (lost > 0 || got.empty())
            return false;
    }
    std::size_t onTime = 0, late = 0, early = 0;
    std::vector<double> lateUs, wireUs;
    for (std::size_t i = 0; i < count; ++i) {
        if (!delivery.arrival[i])
            continue;
        const test::ReceivedMessage& m = got[*delivery.arrival[i]];
        const auto off = static_cast<std::int32_t>(m.frame - due[i]);
        if (off < -1) {
            ++early;
            std::fprintf(stderr, "early: message %zu at frame %u (offset %u), due at %u\n", i,
                         m.frame, m.offset, due[i]);
        } else if (off <= 1) {
            ++onTime;
        } else {
            ++late;
            lateUs.push_back(off * frameUs);
        }
        // The moment's frame to the arrival's frame, both on the server's clock.
        const std::uint32_t momentFrame = due[i] - period;
        wireUs.push_back(static_cast<std::int32_t>(m.frame - momentFrame) * frameUs);
    }
    std::printf("period %u frames (%.0f us), %zu messages, moments 0 to %ld us before the "
                "hand-over\n",
                period, period * frameUs, count, maxAgeUs);
    std::printf("  at the frame due (within 1 frame): %zu; late: %zu; early: %zu; wrong: %zu\n",
                onTime, late, early, wrong);
    if (lostByServer > lostUnread)
        std::printf("  lost by the server in a cycle the receiver missed (xrun): %zu\n",
                    lostByServer - lostUnread);
    if (lostUnread > 0)
        std::printf("  lost by the server while the receiver read the cycle (xrun): %zu\n",
                    lostUnread);
    if (delivery.copiedByServer > 0)
        std::printf("  copied by the server in a cycle the receiver was handed twice (xrun): %zu\n",
                    delivery.copiedByServer);
    if (rx.CyclesMissed() > 0 || rx.CyclesRepeated() > 0 || rx.EventsUnread() > 0)
        std::printf("  cycles the receiver missed: %llu; run twice: %llu; events it could not "
                    "read: %llu\n",
                    static_cast<unsigned long long>(rx.CyclesMissed()),
                    static_cast<unsigned long long>(rx.CyclesRepeated()),
                    static_cast<unsigned long long>(rx.EventsUnread()));
    if (!lateUs.empty())
        std::printf("  the late ones, after the frame due: median %.0f us, max %.0f us\n",
                    NearestRank(lateUs, 0.5), NearestRank(lateUs, 1.0));
    const double p1 = NearestRank(wireUs, 0.01), p99 = NearestRank(wireUs, 0.99);
    std::printf("  moment to wire: p1 %.0f us, median %.0f us, p99 %.0f us, p99 - p1 %.0f us\n", p1,
                NearestRank(wireUs, 0.5), p99, p99 - p1);
    port.CloseDevice();
    std::fflush(stdout);
    return wrong == 0 && rx.Overflows() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    const int only = argc > 2 ? std::atoi(argv[2]) : 0;
    bool ok = true;
    for (const int period : {64, 1024}) {
        if (only != 0 && period != only)
            continue;
        test::JackServer server("placement", period);
        if (!server.Started())
            return 1;
        for (const long maxAgeUs : {0L, 500L})
            ok = Place(count, maxAgeUs) && ok;
        std::printf("  xruns in the JACK server's log: %ld\n", server.XrunsLogged());
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
