#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane {

// Whether libjack can wake the clients after the JACK output's own: the one guess the output
// still makes, from a documented sign, in a window after the moments the fault comes with: the
// output's client joining a server that came back, and a destination that came back connected
// again (a client that joins then may take the number of one libjack still thinks is there). A
// device the user opens is not watched.
// What it detects, on which libjack, by which sign, at which threshold, and the test that
// drives it:
//
// 1. libjack keeps the wake-up of a client the server removed, whose number a client that
//    joined later took, and wakes the dead one in its place: the route stands and the
//    synthesizer hears nothing.
//    on:        jackd2 1.9.21, after a server's restart (docs/reliability.md)
//    sign:      the server reports the client after this one "not finished" to every client's
//               xrun callback, in the first cycles the graph does not finish
//    threshold: an xrun within kWindow of such a return
//    test:      MidiJackOwnClientTest.AClientNotFinishedRightAfterADestinationCameBack...
// 2. libjack has no wake-up for the client after this one ("ResumeRefNum error" each cycle).
//    on, sign, threshold, test: as 1.
// 3. PipeWire 0.3.65: nothing of the kind known; its libjack tells xruns on the process thread,
//    where the output only counts them.
//
// An ordinary client that joins and leaves (jack_lsp, a patchbay) brings no xrun
// (MidiJackOwnClientTest.ClientsThatComeAndGoChangeNothing), and an xrun after the user opened a
// device changes nothing (MidiJackOwnClientTest.AClientNotFinishedAfterAnOpenChangesNothing).
// What it costs when it errs (an xrun of a loaded machine in that second): the client is made
// anew, connected as it was, with what it had not sent yet.
class JackWakeWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kWindow{1000};

    enum class Verdict { Idle, Watching, Sound, Broken };

    // From a return on: `xruns` is the client's count of xruns heard so far.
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
