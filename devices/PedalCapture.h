#pragma once

#include "devices/JoystickBackend.h"
#include "devices/PedalEvent.h"

#include <QTimer>
#include <cstdint>
#include <functional>

namespace quorvane {

// The running capture: samples one joystick on the GUI thread every period and reports a
// Pressed event when pedals went down and a Released event when pedals went up in a sample
// (both, Pressed first, when a sample saw both).
class PedalCapture {
public:
    using Listener = std::function<void(const PedalEvent& event)>;

    // Sampling starts at once; the first sample is taken here and only sets the baseline, so a
    // pedal already held when the capture starts is not reported as a press.
    PedalCapture(JoystickBackend& backend, std::uint32_t joystickId, int periodMs,
                 Listener listener);

    PedalCapture(const PedalCapture&) = delete;
    PedalCapture& operator=(const PedalCapture&) = delete;

    int PeriodMs() const { return timer_.interval(); }
    // False once the device was found gone: an unplugged pedalboard is no longer sampled.
    bool Sampling() const { return timer_.isActive(); }

    // The period the capture really uses for a configured one: 0 and negative periods take the
    // shortest the device supports, anything else is kept within the device's shortest and
    // longest. A zero record (the read failed) falls back to 10 ms.
    static int UsablePeriod(std::int32_t periodMs, const JoystickCaps& caps);

private:
    void Sample();

    JoystickBackend& backend_;
    std::uint32_t joystickId_;
    Listener listener_;
    QTimer timer_;
    std::uint32_t last_ = 0;
};

} // namespace quorvane
