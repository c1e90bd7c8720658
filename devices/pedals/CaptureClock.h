#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

/**
 * @brief The clock the pedal capture reads, and the one alarm it sets.
 *
 * The real one is the steady clock (CLOCK_MONOTONIC) with a timer of its own on the GUI
 * thread's event loop; tests substitute a clock they move by hand.
 */
class CaptureClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~CaptureClock() = default;

    /// False when it cannot set alarms (the system gave it no timer): nothing may then wait
    /// for one, and the capture samples instead.
    virtual bool Ready() const = 0;

    /// The time now.
    virtual Clock::time_point Now() const = 0;

    /**
     * @brief Calls @p fire once, from the event loop, at @p at or as soon after as the loop
     *        gets to it (at once when @p at has passed). Replaces an alarm set before.
     */
    virtual void SetAlarm(Clock::time_point at, std::function<void()> fire) = 0;

    /// Takes back the alarm set last, if it has not fired.
    virtual void CancelAlarm() = 0;
};

// The steady clock, with an alarm to the nanosecond (a timerfd set to the moment itself, so
// the window's end does not drift by a timer's rounding to milliseconds). Nothing wakes while
// no alarm is set.
class SteadyCaptureClock final : public CaptureClock {
public:
    SteadyCaptureClock();
    ~SteadyCaptureClock() override;
    SteadyCaptureClock(const SteadyCaptureClock&) = delete;
    SteadyCaptureClock& operator=(const SteadyCaptureClock&) = delete;

    bool Ready() const override { return timer_ >= 0; }

    Clock::time_point Now() const override { return Clock::now(); }
    void SetAlarm(Clock::time_point at, std::function<void()> fire) override;
    void CancelAlarm() override;

private:
    void Expired();

    int timer_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> fire_;
};

} // namespace quorvane
