/*
 * Turns button readings of one joystick into pedal events along one of two paths: a timer compares
 * successive samples, or the device's wake-ups feed changes into a chord window that a clock alarm
 * ends. The constructor takes the baseline and picks the path. On either path a failed reading
 * leads to Gone(), which stops the capture and tells the owner.
 */
#include "devices/PedalCapture.h"

#include <algorithm>
#include <utility>

namespace quorvane {

PedalCapture::PedalCapture(JoystickBackend& backend, std::uint32_t joystickId, int periodMs,
                           std::unique_ptr<PedalEventDevice> device, CaptureClock& clock,
                           Listener listener, std::function<void()> gone)
    : backend_(backend), joystickId_(joystickId), periodMs_(periodMs), device_(std::move(device)),
      clock_(clock), listener_(std::move(listener)), gone_(std::move(gone)) {
    // When this first reading fails, nothing starts and gone is not called: the caller learns it
    // from Running().
    const auto first = backend_.SampleButtons(joystickId_);
    if (!first)
        return;
    running_ = true;
    last_ = *first & kPedalStateMask;
    if (device_) {
        window_.emplace(std::chrono::milliseconds(periodMs_), last_, listener_);
        // Set after the window is made, because Woken() uses the window without checking for it.
        device_->SetWakeListener([this] { Woken(); });
        return;
    }
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(periodMs_);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Sample(); });
    timer_.start();
}

PedalCapture::~PedalCapture() {
    // The alarm's callback holds this object, so a pending one must not outlive it.
    if (window_ && window_->WindowEnd())
        clock_.CancelAlarm();
}

int PedalCapture::UsablePeriod(std::int32_t periodMs, const JoystickCaps& caps) {
    const std::uint32_t lo =
        caps.shortestPeriodMs != 0 ? caps.shortestPeriodMs : kShortestSamplingPeriodMs;
    // std::clamp needs an upper bound no lower than the lower one. With a shortest period of 10
    // and a longest of 0 both become 10, so a configured 50 gives 10.
    const std::uint32_t hi = std::max(lo, caps.longestPeriodMs);
    if (periodMs <= 0)
        return static_cast<int>(lo);
    return static_cast<int>(std::clamp(static_cast<std::uint32_t>(periodMs), lo, hi));
}

void PedalCapture::Sample() {
    const auto now = backend_.SampleButtons(joystickId_);
    if (!now) {
        Gone();
        return;
    }
    const std::uint32_t state = *now & kPedalStateMask;
    ReportPedalChanges(std::exchange(last_, state), state, clock_.Now(), listener_);
}

void PedalCapture::Woken() {
    const PedalEventDevice::Input input = device_->Drain();
    const auto read = clock_.Now();
    const auto changes = input.gone ? std::nullopt : backend_.ReadChanges(joystickId_);
    if (!changes) {
        Gone();
        return;
    }
    // Only a wake that finds no window open sets the alarm; later ones join the open window and
    // leave its end where it was.
    const bool hadWindow = window_->WindowEnd().has_value();
    // Every change the device told since the last reading, a tap while the program was busy
    // included; they share this reading's moment.
    for (const std::uint32_t state : *changes)
        window_->Change(state, input.stamped.value_or(read));
    if (!hadWindow)
        if (const auto end = window_->WindowEnd())
            clock_.SetAlarm(*end, [this] { WindowEnded(); });
}

void PedalCapture::WindowEnded() {
    // What came in just before the end counts, as far as the device has told it.
    if (device_->Drain().gone) {
        Gone();
        return;
    }
    const auto changes = backend_.ReadChanges(joystickId_);
    if (!changes) {
        Gone();
        return;
    }
    for (const std::uint32_t state : *changes)
        window_->Change(state, clock_.Now());
    // The last state read closes the window, so the list must hold at least one.
    window_->WindowEnded(changes->back());
}

void PedalCapture::Gone() {
    // Makes a repeated call do nothing, so the owner is told once.
    if (!running_)
        return;
    running_ = false;
    timer_.stop();
    if (window_ && window_->WindowEnd())
        clock_.CancelAlarm();
    if (device_)
        device_->SetWakeListener({});
    // Called last, when the timer, alarm and wake listener are already off.
    if (gone_)
        gone_();
}

} // namespace quorvane
