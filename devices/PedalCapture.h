#pragma once

#include "devices/CaptureClock.h"
#include "devices/ChordWindow.h"
#include "devices/JoystickBackend.h"
#include "devices/PedalEvent.h"
#include "devices/PedalEventDevice.h"

#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// The running capture of one joystick, on the GUI thread. It reports a Pressed event when
// pedals went down and a Released event when pedals went up (both, Pressed first, when one
// reading saw both), each with the whole state.
//
// With the pedalboard's event device it is woken by the device and reads the buttons then, so
// nothing runs while no pedal moves; the chord window (ChordWindow) makes one press of what
// goes down within one period of the first pedal. Without one it samples the buttons every
// period and reports what changed between two samples.
class PedalCapture {
public:
    using Listener = PedalEventListener;

    // Starts at once; the first reading only sets the baseline, so a pedal already held when
    // the capture starts is not reported as a press. `device` may be null: then it samples.
    // `gone` is called (from the event loop) once the joystick is found unplugged; the capture
    // has stopped by then.
    PedalCapture(JoystickBackend& backend, std::uint32_t joystickId, int periodMs,
                 std::unique_ptr<PedalEventDevice> device, CaptureClock& clock, Listener listener,
                 std::function<void()> gone = {});
    ~PedalCapture();

    PedalCapture(const PedalCapture&) = delete;
    PedalCapture& operator=(const PedalCapture&) = delete;

    // The sampling period, or the chord window's length.
    int PeriodMs() const { return periodMs_; }
    // False once the device was found gone: an unplugged pedalboard is no longer read.
    bool Running() const { return running_; }
    // True when woken by the event device rather than sampling.
    bool OnEvents() const { return device_ != nullptr; }

    // The period the capture really uses for a configured one: 0 and negative periods take the
    // shortest the device supports, anything else is kept within the device's shortest and
    // longest. A zero record (the read failed) falls back to the shortest sampling period.
    static int UsablePeriod(std::int32_t periodMs, const JoystickCaps& caps);

private:
    void Sample();
    void Woken();
    void WindowEnded();
    void Gone();

    JoystickBackend& backend_;
    std::uint32_t joystickId_;
    int periodMs_;
    std::unique_ptr<PedalEventDevice> device_;
    CaptureClock& clock_;
    Listener listener_;
    std::function<void()> gone_;
    bool running_ = false;
    // Sampling: the timer and the last sample.
    QTimer timer_;
    std::uint32_t last_ = 0;
    // On events: the chord window.
    std::optional<ChordWindow> window_;
};

} // namespace quorvane
