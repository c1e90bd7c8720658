#include "devices/pedals/PedalCapture.h"

#include <utility>

namespace quorvane {

PedalCapture::PedalCapture(JoystickBackend& backend, std::uint32_t joystickId, int periodMs,
                           std::unique_ptr<PedalEventDevice> device, const CaptureClock& clock,
                           Listener listener)
    : backend_(backend), joystickId_(joystickId), periodMs_(periodMs), device_(std::move(device)),
      clock_(clock), listener_(std::move(listener)) {
    const auto first = backend_.SampleButtons(joystickId_);
    if (!first)
        return;
    running_ = true;
    baseline_ = last_ = *first & kPedalStateMask;
    if (device_) {
        window_.emplace(std::chrono::milliseconds(periodMs_), baseline_, listener_);
        return;
    }
    nextSample_ = clock_.Now() + std::chrono::milliseconds(periodMs_);
}

int PedalCapture::SettleMs() const {
    if (!window_)
        return 0;
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(window_->Settle()).count());
}

int PedalCapture::WakeFd() const {
    return running_ && device_ ? device_->Fd() : -1;
}

std::optional<PedalCapture::Clock::time_point> PedalCapture::Due() const {
    if (!running_)
        return std::nullopt;
    if (window_)
        return window_->Due();
    return nextSample_;
}

void PedalCapture::Woken() {
    if (!running_ || !device_)
        return;
    device_->Drain(input_);
    if (input_.gone) {
        Stop();
        return;
    }
    // A report is read once it has ended, as the kernel hands a device's changes over: a
    // stand-in that writes its records one by one wakes the capture once per report all the
    // same.
    if (input_.reports == 0 && !input_.dropped)
        return;
    const auto read = clock_.Now();
    if (!backend_.ReadChanges(joystickId_, changes_)) {
        Stop();
        return;
    }
    Feed(read);
}

void PedalCapture::Reach(Clock::time_point now) {
    const auto due = Due();
    if (!due || *due > now)
        return;
    if (!window_) {
        Sample();
        // Once per period from the last; a capture held up for longer takes up from now.
        nextSample_ += std::chrono::milliseconds(periodMs_);
        if (nextSample_ <= now)
            nextSample_ = now + std::chrono::milliseconds(periodMs_);
        return;
    }
    // What came in just before the end belongs to it, as far as the device has told it: the
    // changes waiting now came before the end was handled. With nothing waiting, the buttons
    // are as the last reading left them, and the end is not held up by another.
    device_->Drain(input_);
    if (input_.gone) {
        Stop();
        return;
    }
    if (input_.reports > 0 || input_.dropped) {
        if (!backend_.ReadChanges(joystickId_, changes_)) {
            Stop();
            return;
        }
        Feed(*due);
    }
    window_->Reach(now);
}

void PedalCapture::Sample() {
    const auto now = backend_.SampleButtons(joystickId_);
    if (!now) {
        Stop();
        return;
    }
    const std::uint32_t state = *now & kPedalStateMask;
    ReportPedalChanges(std::exchange(last_, state), state, clock_.Now(), listener_);
}

void PedalCapture::Feed(Clock::time_point unstamped) {
    // The driver's steps and the device's key records come from the same records, one each,
    // in order, unless the kernel dropped some for this reader or there were more than fit.
    const bool paired = input_.stamped && !input_.dropped && !changes_.merged;
    for (std::size_t i = 0; i < changes_.count; ++i) {
        const bool stamped = paired && i < input_.keys && i < PedalEventDevice::kKeyRoom;
        window_->Change(changes_.states[i], stamped ? input_.stamps[i] : unstamped);
    }
}

std::uint32_t PedalCapture::Rebaseline() {
    if (!running_)
        return 0;
    if (!window_)
        return last_;
    const std::uint32_t down = window_->Pedals();
    window_.emplace(std::chrono::milliseconds(periodMs_), down, listener_);
    return down;
}

void PedalCapture::Stop() {
    running_ = false;
}

} // namespace quorvane
