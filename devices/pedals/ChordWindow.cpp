/*
 * Takes pedal changes through the phases Armed, Window, Held and Settling. Change and Reach first
 * let PassDue finish the deadlines that have passed; Change then applies the new state to the
 * phase that results. Report compares each state with reported_, so the listener hears only
 * differences.
 */
#include "devices/pedals/ChordWindow.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace quorvane {

ChordWindow::ChordWindow(Clock::duration window, std::uint32_t baseline, Listener listener)
    : window_(window), settle_(std::min(window, kLongestSettle)), listener_(std::move(listener)),
      phase_(baseline & kPedalStateMask ? Phase::Held : Phase::Armed),
      reported_(baseline & kPedalStateMask), state_(reported_) {}

std::optional<ChordWindow::Clock::time_point> ChordWindow::Due() const {
    if (phase_ == Phase::Window || phase_ == Phase::Settling)
        return due_;
    return std::nullopt;
}

void ChordWindow::Reach(Clock::time_point now) {
    last_ = std::max(last_, now);
    while (Due() && *Due() <= now)
        PassDue();
}

void ChordWindow::Change(std::uint32_t state, Clock::time_point at) {
    at = std::max(at, last_);
    last_ = at;
    // One pass may not be enough: the end of a tap's window starts a settle, which may itself have
    // run out before `at`.
    while (Due() && *Due() < at)
        PassDue();
    state &= kPedalStateMask;
    if (state == state_)
        return;
    state_ = state;
    switch (phase_) {
    case Phase::Armed:
        phase_ = Phase::Window;
        due_ = at + window_;
        largest_ = state;
        break;
    case Phase::Window:
        if (state == 0)
            lift_ = at;
        else if (std::popcount(state) >= std::popcount(largest_))
            largest_ = state;
        break;
    case Phase::Held:
        if (state != 0) {
            Report(state, at);
            break;
        }
        phase_ = Phase::Settling;
        lift_ = at;
        due_ = at + settle_;
        break;
    case Phase::Settling:
        // Called off: this press goes on.
        phase_ = Phase::Held;
        Report(state, at);
        break;
    }
}

void ChordWindow::PassDue() {
    const Clock::time_point at = due_;
    if (phase_ == Phase::Window) {
        Report(largest_, at);
        if (state_ != 0) {
            phase_ = Phase::Held;
            // If 0b011 was just reported and 0b001 is still down, this sends one Released for
            // 0b010; equal states send nothing.
            Report(state_, at);
            return;
        }
        // A tap already over: its release settles from its lift, never before the press.
        phase_ = Phase::Settling;
        // With a 50 ms window and a 20 ms settle, a lift at 10 ms gives 30, raised to 50; a lift
        // at 45 ms gives 65.
        due_ = std::max(lift_ + settle_, at);
        return;
    }
    phase_ = Phase::Armed;
    Report(0, at);
}

void ChordWindow::Report(std::uint32_t state, Clock::time_point at) {
    ReportPedalChanges(std::exchange(reported_, state), state, at, listener_);
}

} // namespace quorvane
