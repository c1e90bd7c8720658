/*
 * Polls the joystick's buttons from a Qt timer, compares each sample with the last and posts the
 * differences to the window as events. The constructor takes the baseline, and a failed read ends
 * the sampling.
 */
#include "devices/JoyCapture.h"

#include "devices/JoyButtonEvent.h"

#include <QCoreApplication>
#include <algorithm>

namespace quorvane {

namespace {
constexpr std::uint32_t kFallbackPeriodMin = 10;
} // namespace

JoyCapture::JoyCapture(JoystickBackend& backend, std::uint32_t joyId, QObject* window,
                       int intervalMs)
    : backend_(backend), joyId_(joyId), window_(window) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Sample(); });
    // When this first read fails the timer never starts, so Sampling() is false from the outset.
    if (const auto first = backend_.SampleButtons(joyId_)) {
        last_ = *first & kJoyButtonStateMask;
        timer_.start();
    }
}

int JoyCapture::ClampPeriod(std::int32_t period, const JoyCapsRecord& caps) {
    const std::uint32_t lo = caps.wPeriodMin != 0 ? caps.wPeriodMin : kFallbackPeriodMin;
    // Keeps hi from falling below lo, which std::clamp requires; with a zero record both are 10,
    // so a period of 50 becomes 10.
    const std::uint32_t hi = std::max(lo, caps.wPeriodMax);
    if (period <= 0)
        return static_cast<int>(lo);
    return static_cast<int>(std::clamp(static_cast<std::uint32_t>(period), lo, hi));
}

void JoyCapture::Sample() {
    const auto now = backend_.SampleButtons(joyId_);
    if (!now) {
        // Unplugged: stop quietly; the release at shut-down still runs.
        timer_.stop();
        return;
    }
    const std::uint32_t state = *now & kJoyButtonStateMask;
    // From 0011 to 0110, wentDown is 0100 and wentUp 0001: the down event carries 0x406, the up
    // event 0x106.
    const std::uint32_t wentDown = state & ~last_;
    const std::uint32_t wentUp = last_ & ~state;
    last_ = state;
    // The QPointer turns null when the window is destroyed; otherwise Qt's queue takes ownership
    // of the events posted below.
    if (!window_)
        return;
    if (wentDown != 0)
        QCoreApplication::postEvent(
            window_,
            new JoyButtonEvent(MM_JOY1BUTTONDOWN, state | wentDown << kJoyButtonChangeShift));
    if (wentUp != 0)
        QCoreApplication::postEvent(
            window_, new JoyButtonEvent(MM_JOY1BUTTONUP, state | wentUp << kJoyButtonChangeShift));
}

} // namespace quorvane
