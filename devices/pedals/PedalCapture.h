#pragma once

#include "core/CapturePeriod.h"
#include "devices/pedals/CaptureClock.h"
#include "devices/pedals/ChordWindow.h"
#include "devices/pedals/JoystickBackend.h"
#include "devices/pedals/PedalEvent.h"
#include "devices/pedals/PedalEventDevice.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorvane {

// The capture of one joystick: it reports a Pressed event when pedals went down and a Released
// event when pedals went up (both, Pressed first, when one reading saw both), each with the
// whole state. It runs wherever its owner drives it (the pedal thread's loop): the owner waits
// for WakeFd() and for Due(), and calls Woken() and Reach(). It takes no lock and allocates
// nothing once made.
//
// With the pedalboard's event device it is woken by the device and reads the buttons then, so
// nothing runs while no pedal moves; the chord window (ChordWindow) makes one press of what
// goes down within one period of the first pedal, and lets the release settle before the next.
// Without one it samples the buttons every period and reports what changed between two samples.
class PedalCapture {
public:
    using Clock = CaptureClock::Clock;
    using Listener = PedalEventListener;

    // Starts at once; the first reading only sets the baseline, so the pedals already held
    // when the capture starts are not a press. When that reading fails (the joystick is gone
    // already) the capture never runs: Running() is false from the start. With `device` it
    // runs on events, with `periodMs` as its chord window; without, it samples every
    // `periodMs`.
    PedalCapture(JoystickBackend& backend, std::uint32_t joystickId, int periodMs,
                 std::unique_ptr<PedalEventDevice> device, const CaptureClock& clock,
                 Listener listener);

    PedalCapture(const PedalCapture&) = delete;
    PedalCapture& operator=(const PedalCapture&) = delete;

    // The one rule for the kind of capture: on events where there is an event device, sampled
    // where there is none.
    static CaptureKind KindFor(const PedalEventDevice* device) {
        return device != nullptr ? CaptureKind::OnEvents : CaptureKind::Sampled;
    }

    // The sampling period, or the chord window's length.
    int PeriodMs() const { return periodMs_; }
    // On events: how long all pedals must stay up after a release before the next press.
    int SettleMs() const;
    // False once the device was found gone, or when the first reading failed: an unplugged
    // pedalboard is no longer read.
    bool Running() const { return running_; }
    CaptureKind Kind() const { return KindFor(device_.get()); }
    // True when woken by the event device rather than sampling.
    bool OnEvents() const { return Kind() == CaptureKind::OnEvents; }
    // The pedals down when the capture started (bits 0-3).
    std::uint32_t Baseline() const { return baseline_; }

    // What to wait on while it runs: the event device's descriptor (-1: none), and the moment
    // Reach is next due (the chord window's or the release's end, the next sample).
    int WakeFd() const;
    std::optional<Clock::time_point> Due() const;

    // The event device has records waiting.
    void Woken();
    // The time has come to `now`: what was due by then is read and reported.
    void Reach(Clock::time_point now);

    // Starts afresh from the pedals down as last read (bits 0-3), which it returns: they are
    // no press, and a chord window or a release's settle under way is dropped.
    std::uint32_t Rebaseline();

private:
    // Tells the chord window what one reading saw: each change at its own key record's stamp,
    // in order, where the device stamps and the two tell the same story, else at `unstamped`.
    void Feed(Clock::time_point unstamped);
    // The sampled capture's reading.
    void Sample();
    void Stop();

    JoystickBackend& backend_;
    std::uint32_t joystickId_;
    int periodMs_;
    std::unique_ptr<PedalEventDevice> device_;
    const CaptureClock& clock_;
    Listener listener_;
    bool running_ = false;
    std::uint32_t baseline_ = 0;
    // Sampling: the last sample and when the next is due.
    std::uint32_t last_ = 0;
    Clock::time_point nextSample_{};
    // On events: the chord window, and one reading's records and changes.
    std::optional<ChordWindow> window_;
    PedalEventDevice::Input input_;
    ButtonChanges changes_;
};

} // namespace quorvane
