#include "devices/midi/jack/JackWakeWatch.h"

namespace quorvane {

void JackWakeWatch::Arm(Clock::time_point now, std::uint64_t xruns) {
    // A watch under way starts again: the later return is the later chance of the fault.
    since_ = now;
    xruns_ = xruns;
}

JackWakeWatch::Verdict JackWakeWatch::Check(Clock::time_point now, std::uint64_t xruns) {
    if (!since_)
        return Verdict::Idle;
    if (xruns != xruns_) {
        since_.reset();
        return Verdict::Broken;
    }
    if (now - *since_ >= kWindow) {
        since_.reset();
        return Verdict::Healthy;
    }
    return Verdict::Watching;
}

} // namespace quorvane
