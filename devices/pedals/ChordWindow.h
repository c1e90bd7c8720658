#pragma once

#include "devices/pedals/PedalEvent.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace quorvane {

// How a foot's changes become pedal events when each change is seen as it happens. Foot
// switches bounce: each press and each release makes and breaks the contact a few times.
//
// The press. The first pedal that goes down while all pedals are up and settled opens a window
// of one polling period. At its end one press is reported, stamped with the window's end: the
// largest combination that was down at one moment inside the window, the later one of two as
// large. So a chord whose pedals go down within the period counts, however it is let go; a
// bounce adds nothing; a roll from one pedal to another is the pedal the foot ended on. If that
// is not what is down at the end, the changes to what is down follow at once.
//
// While held. Every change is reported as it comes, with the moment it was told; the press rule
// ignores them.
//
// The release settles. When the last pedal goes up, nothing is reported yet: all pedals must
// stay up for the settle time, one window but at most kLongestSettle. A pedal that goes down
// meanwhile (the release's bounce, or a foot back at once) belongs to the press that is ending:
// the release is called off and the changes are reported as they come, so nothing is sent, and
// the next lift starts the settle again. Once the settle time has passed, the last pedal's
// release, the PedalEvent with no pedal down, is reported, stamped with the last lift's moment
// plus the settle time; that is when the press rule re-arms. With a window of up to
// kLongestSettle (the default's 10 ms included) the release's stamp stands as far from the lift
// as a press's from its first pedal; after a longer window it is kLongestSettle. Only then can
// the next press open a window. A tap over before its window ends is released at the window's
// end at the earliest.
//
// A change at the very moment a window or a settle ends still belongs to it; one told with a
// later moment lets what was due before it pass first. Moments never go back: one told earlier
// than the last is taken as the last. Plain logic: the caller tells it each change and calls
// Reach when what is Due has come.
class ChordWindow {
public:
    using Clock = std::chrono::steady_clock;
    using Listener = PedalEventListener;

    // A long window is for slow chords; the settle after it stays short, so a quick re-press
    // still counts.
    static constexpr Clock::duration kLongestSettle = std::chrono::milliseconds(20);

    // baseline: the pedals already down when watching starts; they are not a press, and their
    // release settles like any other.
    ChordWindow(Clock::duration window, std::uint32_t baseline, Listener listener);

    // The pedals' state (bits 0-3) after a change seen to happen at `at`.
    void Change(std::uint32_t state, Clock::time_point at);
    // When Reach must next be called: the end of the open window or of the release's settle;
    // none while nothing is due.
    std::optional<Clock::time_point> Due() const;
    // The time has come to `now`: what was due by then is reported.
    void Reach(Clock::time_point now);

    // How long all pedals must stay up before the next press: the window, at most
    // kLongestSettle.
    Clock::duration Settle() const { return settle_; }
    // The pedals as they were told last (bits 0-3).
    std::uint32_t Pedals() const { return state_; }

private:
    enum class Phase : std::uint8_t {
        Armed,    // all pedals up and settled
        Window,   // the first pedal went down; the press is reported at due_
        Held,     // the press was reported; pedals are down
        Settling, // all pedals up since lift_; the release is reported at due_
    };

    void PassDue();
    // Reports the changes from what the listener was told last to `state`: presses first.
    void Report(std::uint32_t state, Clock::time_point at);

    Clock::duration window_;
    Clock::duration settle_;
    Listener listener_;
    Phase phase_ = Phase::Armed;
    std::uint32_t reported_ = 0; // the pedals as the listener was told them last
    std::uint32_t state_ = 0;    // the pedals as they were told last
    Clock::time_point last_{};   // the latest moment told
    Clock::time_point due_{};
    Clock::time_point lift_{};  // when all pedals went up last
    std::uint32_t largest_ = 0; // inside a window: the combination it reports
};

} // namespace quorvane
