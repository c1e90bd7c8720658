#include "devices/pedals/PedalCapture.h"

#include <utility>

namespace quorvane {

namespace {
// Woken by the device, the chord window waits for the clock's alarms; without them, nothing
// would ever end a window.
std::unique_ptr<PedalEventDevice> Wakes(std::unique_ptr<PedalEventDevice> device,
                                        const CaptureClock& clock) {
    return clock.Ready() ? std::move(device) : nullptr;
}
} // namespace

PedalCapture::PedalCapture(JoystickBackend& backend, std::uint32_t joystickId,
                           std::int32_t configuredPeriodMs, CapturePeriodLimits limits,
                           std::unique_ptr<PedalEventDevice> device, CaptureClock& clock,
                           Listener listener, std::function<void()> gone)
    : backend_(backend), joystickId_(joystickId), device_(Wakes(std::move(device), clock)),
      clock_(clock),
      periodMs_(CapturePeriod(device_ ? CaptureKind::OnEvents : CaptureKind::Sampled, limits)
                    .UsableMs(configuredPeriodMs)),
      listener_(std::move(listener)), gone_(std::move(gone)) {
    const auto first = backend_.SampleButtons(joystickId_);
    if (!first)
        return;
    running_ = true;
    last_ = *first & kPedalStateMask;
    if (device_) {
        window_.emplace(std::chrono::milliseconds(periodMs_), last_, listener_);
        device_->SetWakeListener([this] { Woken(); });
        return;
    }
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(periodMs_);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Sample(); });
    timer_.start();
}

PedalCapture::~PedalCapture() {
    if (alarm_)
        clock_.CancelAlarm();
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
    Feed(*changes, input, read);
    FollowDue();
}

void PedalCapture::AlarmFired() {
    const auto due = std::exchange(alarm_, std::nullopt);
    // What came in just before the end belongs to it, as far as the device has told it: the
    // changes waiting now came before the alarm was handled.
    const PedalEventDevice::Input input = device_->Drain();
    const auto changes = input.gone ? std::nullopt : backend_.ReadChanges(joystickId_);
    if (!changes) {
        Gone();
        return;
    }
    const auto now = clock_.Now();
    Feed(*changes, input, due.value_or(now));
    window_->Reach(now);
    FollowDue();
}

void PedalCapture::Feed(const std::vector<std::uint32_t>& changes,
                        const PedalEventDevice::Input& input,
                        ChordWindow::Clock::time_point unstamped) {
    // The changes of one reading share its first key event's stamp; the last one, the state
    // the pedals ended in, takes the last key event's, so that a release settles from the
    // last lift.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& stamp = i > 0 && i + 1 == changes.size() ? input.lastStamp : input.firstStamp;
        window_->Change(changes[i], stamp.value_or(unstamped));
    }
}

void PedalCapture::FollowDue() {
    const auto due = window_->Due();
    if (due == alarm_)
        return;
    alarm_ = due;
    if (due)
        clock_.SetAlarm(*due, [this] { AlarmFired(); });
    else
        clock_.CancelAlarm();
}

void PedalCapture::Gone() {
    if (!running_)
        return;
    running_ = false;
    timer_.stop();
    if (alarm_)
        clock_.CancelAlarm();
    alarm_.reset();
    if (device_)
        device_->SetWakeListener({});
    if (gone_)
        gone_();
}

} // namespace quorvane
