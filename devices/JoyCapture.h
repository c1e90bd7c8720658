#pragma once

#include "devices/JoystickBackend.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>

namespace quorvane {

// The running capture: samples one joystick on the GUI thread every period and posts a
// JoyButtonEvent to the window for each sample in which buttons went down or up.
class JoyCapture {
public:
    // Sampling starts at once; the first sample is taken here and only sets the baseline, so a
    // pedal already held when the capture starts is not reported as a press.
    JoyCapture(JoystickBackend& backend, std::uint32_t joyId, QObject* window, int intervalMs);

    JoyCapture(const JoyCapture&) = delete;
    JoyCapture& operator=(const JoyCapture&) = delete;

    // The timer's interval in ms.
    int Interval() const { return timer_.interval(); }
    // False once the device was found gone: an unplugged pedalboard is no longer sampled.
    bool Sampling() const { return timer_.isActive(); }

    // The period the capture really uses for a configured one: 0 and negative periods take the
    // shortest the device supports, anything else is kept within wPeriodMin..wPeriodMax. A zero
    // record (the read failed) falls back to 10 ms.
    static int ClampPeriod(std::int32_t period, const JoyCapsRecord& caps);

private:
    void Sample();

    JoystickBackend& backend_;
    std::uint32_t joyId_;
    QPointer<QObject> window_;
    QTimer timer_;
    std::uint32_t last_ = 0;
};

} // namespace quorvane
