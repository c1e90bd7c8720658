/*
 * Holds back the first press until its window ends. Change opens the window, records into it or
 * reports at once; WindowEnded settles it, and both report against reported_.
 */
#include "devices/ChordWindow.h"

#include <utility>

namespace quorvane {

ChordWindow::ChordWindow(Clock::duration window, std::uint32_t baseline, Listener listener)
    : window_(window), listener_(std::move(listener)), reported_(baseline & kPedalStateMask) {}

void ChordWindow::Change(std::uint32_t state, Clock::time_point at) {
    state &= kPedalStateMask;
    if (windowEnd_) {
        // Zero is not kept: states 1, 3, 0 inside one window leave 3 for WindowEnded to report as
        // a tap.
        if (state != 0)
            lastDown_ = state;
        return;
    }
    if (reported_ == 0 && state != 0) {
        windowEnd_ = at + window_;
        lastDown_ = state;
        return;
    }
    Report(state, at);
}

void ChordWindow::WindowEnded(std::uint32_t state) {
    if (!windowEnd_)
        return;
    const Clock::time_point end = *windowEnd_;
    // Left set, it would make Change go on recording and report nothing.
    windowEnd_.reset();
    state &= kPedalStateMask;
    if (state != 0) {
        Report(state, end);
        return;
    }
    // A tap shorter than the window: its last combination, then the release.
    Report(lastDown_, end);
    Report(0, end);
}

void ChordWindow::Report(std::uint32_t state, Clock::time_point at) {
    ReportPedalChanges(std::exchange(reported_, state), state, at, listener_);
}

} // namespace quorvane
