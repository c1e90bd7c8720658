#pragma once

#include "core/CapturePeriod.h"
#include "devices/pedals/CaptureClock.h"
#include "devices/pedals/ChordWindow.h"
#include "devices/pedals/JoystickBackend.h"
#include "devices/pedals/PedalEvent.h"
#include "devices/pedals/PedalEventDevice.h"

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

// The running capture of one joystick, on the GUI thread. It reports a Pressed event when
// pedals went down and a Released event when pedals went up (both, Pressed first, when one
// reading saw both), each with the whole state.
//
// With the pedalboard's event device it is woken by the device and reads the buttons then, so
// nothing runs while no pedal moves; the chord window (ChordWindow) makes one press of what
// goes down within one period of the first pedal, and lets the release settle before the next.
// Without one it samples the buttons every period and reports what changed between two samples.
class PedalCapture {
public:
    using Listener = PedalEventListener;

    // Starts at once; the first reading only sets the baseline, so a pedal already held when
    // the capture starts is not reported as a press. When that reading fails (the joystick is
    // gone already) the capture never runs: Running() is false from the start, and the owner
    // must look for the joystick again. `device` may be null, and is dropped when `clock`
    // cannot set alarms: then it samples. The period is what the rule (core/CapturePeriod.h)
    // makes of `configuredPeriodMs` for the kind of capture it is. `gone` is called (from the
    // event loop) once a running capture finds the joystick unplugged; it has stopped by then.
    PedalCapture(JoystickBackend& backend, std::uint32_t joystickId,
                 std::int32_t configuredPeriodMs, CapturePeriodLimits limits,
                 std::unique_ptr<PedalEventDevice> device, CaptureClock& clock, Listener listener,
                 std::function<void()> gone = {});
    ~PedalCapture();

    PedalCapture(const PedalCapture&) = delete;
    PedalCapture& operator=(const PedalCapture&) = delete;

    // The sampling period, or the chord window's length.
    int PeriodMs() const { return periodMs_; }
    // On events: how long all pedals must stay up after a release before the next press.
    int SettleMs() const {
        return window_ ? static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              window_->Settle())
                                              .count())
                       : 0;
    }
    // False once the device was found gone, or when the first reading failed: an unplugged
    // pedalboard is no longer read.
    bool Running() const { return running_; }
    // True when woken by the event device rather than sampling.
    bool OnEvents() const { return device_ != nullptr; }

private:
    void Sample();
    void Woken();
    void AlarmFired();
    // Tells the chord window what one reading saw: each change at its device stamp, where the
    // device stamps, else at `unstamped`.
    void Feed(const std::vector<std::uint32_t>& changes, const PedalEventDevice::Input& input,
              ChordWindow::Clock::time_point unstamped);
    // Sets the clock's alarm to what the chord window has due next, or takes it back.
    void FollowDue();
    void Gone();

    JoystickBackend& backend_;
    std::uint32_t joystickId_;
    std::unique_ptr<PedalEventDevice> device_;
    CaptureClock& clock_;
    int periodMs_;
    Listener listener_;
    std::function<void()> gone_;
    bool running_ = false;
    // Sampling: the timer and the last sample.
    QTimer timer_;
    std::uint32_t last_ = 0;
    // On events: the chord window, and the moment the clock's alarm is set for.
    std::optional<ChordWindow> window_;
    std::optional<ChordWindow::Clock::time_point> alarm_;
};

} // namespace quorvane
