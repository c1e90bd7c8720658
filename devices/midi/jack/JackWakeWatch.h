#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane {

// Whether libjack can still wake the clients after the JACK output's own, right after the
// moments its fault comes with: the output's client joining a server that came back, and a
// destination that came back and was connected again. libjack may then keep the wake-up of a
// client the server removed, whose number a later client took, and wake the dead one in its
// place, or have no wake-up at all for the client after ours: the route stands and the
// synthesizer hears nothing. The one sign of it from outside is the server reporting a client
// "not finished" to every client's xrun callback, in the first cycles after such a moment; so an
// xrun within kWindow of one says the client should be made anew. An ordinary client that comes
// and goes brings no xrun, and a device the user opens is not watched. Erring costs little: on a
// loaded machine's chance xrun the client is made anew, connected as it was, with what it had not
// sent. docs/reliability.md tells where it was seen and how it is tested.
class JackWakeWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kWindow{1000};

    // Healthy: the window passed without an xrun; Broken: one came in it.
    enum class Verdict { Idle, Watching, Healthy, Broken };

    // From a return on: `xruns` is the client's count of xruns heard so far.
    void Arm(Clock::time_point now, std::uint64_t xruns);
    // Broken once an xrun came in the window, Healthy once the window has passed without one;
    // either ends the watch (Idle from then on until the next Arm).
    Verdict Check(Clock::time_point now, std::uint64_t xruns);

private:
    std::optional<Clock::time_point> since_;
    std::uint64_t xruns_ = 0;
};

} // namespace quorvane
