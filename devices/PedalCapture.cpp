#include "devices/PedalCapture.h"

#include <algorithm>

namespace quorvane {

namespace {
constexpr std::uint32_t kFallbackShortestPeriod = 10;
} // namespace

PedalCapture::PedalCapture(JoystickBackend& backend, std::uint32_t joystickId, int periodMs,
                           Listener listener)
    : backend_(backend), joystickId_(joystickId), listener_(std::move(listener)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(periodMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Sample(); });
    if (const auto first = backend_.SampleButtons(joystickId_)) {
        last_ = *first & kPedalStateMask;
        timer_.start();
    }
}

int PedalCapture::UsablePeriod(std::int32_t periodMs, const JoystickCaps& caps) {
    const std::uint32_t lo =
        caps.shortestPeriodMs != 0 ? caps.shortestPeriodMs : kFallbackShortestPeriod;
    const std::uint32_t hi = std::max(lo, caps.longestPeriodMs);
    if (periodMs <= 0)
        return static_cast<int>(lo);
    return static_cast<int>(std::clamp(static_cast<std::uint32_t>(periodMs), lo, hi));
}

void PedalCapture::Sample() {
    const auto now = backend_.SampleButtons(joystickId_);
    if (!now) {
        // Unplugged: stop quietly; the release at shut-down still runs.
        timer_.stop();
        return;
    }
    const auto taken = std::chrono::steady_clock::now();
    const std::uint32_t state = *now & kPedalStateMask;
    const std::uint32_t wentDown = state & ~last_;
    const std::uint32_t wentUp = last_ & ~state;
    last_ = state;
    if (!listener_)
        return;
    if (wentDown != 0)
        listener_({PedalEventKind::Pressed, state | wentDown << kPedalChangeShift, taken});
    if (wentUp != 0)
        listener_({PedalEventKind::Released, state | wentUp << kPedalChangeShift, taken});
}

} // namespace quorvane
