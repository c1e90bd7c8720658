/*
 * Turns a timerfd into a one-shot alarm on the Qt event loop. SetAlarm stores a callback and arms
 * the timer for an absolute moment, replacing the alarm set before. When the descriptor becomes
 * readable, the notifier calls Expired, which reads the expiry and runs the callback once.
 */
#include "devices/pedals/CaptureClock.h"

#include <cerrno>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace quorvane {

SteadyCaptureClock::SteadyCaptureClock()
    : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
    if (timer_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(timer_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { Expired(); });
}

SteadyCaptureClock::~SteadyCaptureClock() {
    // The notifier goes before the descriptor is closed, so it never watches a number the system
    // may hand out again.
    notifier_.reset();
    if (timer_ >= 0)
        close(timer_);
}

void SteadyCaptureClock::SetAlarm(Clock::time_point at, std::function<void()> fire) {
    fire_ = std::move(fire);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns.count() / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(ns.count() % 1'000'000'000);
    // A zero value would disarm the timer instead of firing it.
    if (when.it_value.tv_sec <= 0 && when.it_value.tv_nsec <= 0)
        when.it_value.tv_nsec = 1;
    if (timer_ >= 0)
        timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void SteadyCaptureClock::CancelAlarm() {
    fire_ = nullptr;
    if (timer_ >= 0) {
        const itimerspec off{};
        timerfd_settime(timer_, TFD_TIMER_ABSTIME, &off, nullptr);
    }
}

void SteadyCaptureClock::Expired() {
    std::uint64_t expirations = 0;
    if (timer_ >= 0 && read(timer_, &expirations, sizeof expirations) < 0 && errno == EAGAIN)
        return; // taken back after it was queued
    // fire_ is emptied before the call, so a callback that sets the next alarm does not have it
    // wiped afterwards.
    if (auto fire = std::exchange(fire_, nullptr))
        fire();
}

} // namespace quorvane
