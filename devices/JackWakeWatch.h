#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane {

// Whether libjack can wake the clients after the JACK output's own: the one guess the output
// still makes, from a documented sign, in a window after the moments the fault comes with.
//
// | what it detects | seen on | the sign | threshold | test |
// |---|---|---|---|---|
// | libjack keeps the wake-up of a client the server removed, whose number a client joining later
// took, and wakes the dead one in its place: the route stands, the synthesizer hears nothing |
// jackd2 1.9.21, after a server's restart (docs/reliability.md) | the server reports the client
// after this one "not finished": the xrun callback, for the first cycles the graph does not finish
// after a change | an xrun within kWindow of a join or of a new connection |
// MidiJackOwnClientTest.AClientNotFinishedRightAfterAConnectionMakesTheClientAnew | | libjack has
// no wake-up for the client after this one ("ResumeRefNum error" in each cycle) | jackd2 1.9.21,
// after a server's restart | the same | the same | the same | | nothing of the kind | PipeWire
// 0.3.65 (its libjack tells xruns on the process thread; the output only counts them there) | | | |
//
// An ordinary client that joins and leaves (jack_lsp, a patchbay) brings no xrun
// (MidiJackOwnClientTest.ClientsThatComeAndGoChangeNothing). What it costs when it errs: the
// client is made anew, connected as it was, with what it had not sent yet.
class JackWakeWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kWindow{1000};

    enum class Verdict { Idle, Watching, Sound, Broken };

    // From a join or a new connection on: `xruns` is the client's count of xruns heard so far.
    void Arm(Clock::time_point now, std::uint64_t xruns);
    // Broken once an xrun came in the window, Sound once the window has passed without one;
    // either ends the watch (Idle from then on until the next Arm).
    Verdict Check(Clock::time_point now, std::uint64_t xruns);
    bool Armed() const { return since_.has_value(); }

private:
    std::optional<Clock::time_point> since_;
    std::uint64_t xruns_ = 0;
};

} // namespace quorvane
