#pragma once

#include "devices/PedalEvent.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane {

// How a foot's changes become pedal events when each change is seen as it happens.
//
// The first pedal that goes down while all were up opens a window of one polling period. At
// its end the pedals down at that moment are reported as one press, so all of a chord that goes
// down within the period counts, wherever the press falls. A tap that is over before the end
// is not lost: the last combination that was down is reported, then the release. After the
// report every change is reported as it comes, the release of the last pedal included, so the
// press rule re-arms as soon as the foot is off.
//
// A press opened by a window is stamped with the window's end; every other event with its own
// change's moment. Plain logic: the caller tells it each change and the window's end.
class ChordWindow {
public:
    using Clock = std::chrono::steady_clock;
    using Listener = PedalEventListener;

    // baseline: the pedals already down when watching starts; they are not a press.
    ChordWindow(Clock::duration window, std::uint32_t baseline, Listener listener);

    // The pedals' state (bits 0-3) after a change seen to happen at `at`.
    void Change(std::uint32_t state, Clock::time_point at);
    // The end of the open window, when one is open: call WindowEnded with the state then.
    std::optional<Clock::time_point> WindowEnd() const { return windowEnd_; }
    // The open window's end has come; `state` is the pedals' state at that moment.
    void WindowEnded(std::uint32_t state);

private:
    // Reports the changes from what was last reported to `state`: presses first.
    void Report(std::uint32_t state, Clock::time_point at);

    Clock::duration window_;
    Listener listener_;
    std::uint32_t reported_ = 0;
    std::optional<Clock::time_point> windowEnd_;
    // Inside a window: the last combination that was down.
    std::uint32_t lastDown_ = 0;
};

} // namespace quorvane
