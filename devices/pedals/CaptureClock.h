#pragma once

#include <chrono>

namespace quorvane {

/**
 * @brief The clock the pedal capture reads: the moments of the pedals' changes and of what is
 *        due.
 *
 * The real one is the steady clock (CLOCK_MONOTONIC), which the event device's stamps and the
 * MIDI output use too; tests substitute a clock they move by hand.
 */
class CaptureClock {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~CaptureClock() = default;

    /// The time now.
    virtual Clock::time_point Now() const = 0;
};

class SteadyCaptureClock final : public CaptureClock {
public:
    Clock::time_point Now() const override { return Clock::now(); }
};

} // namespace quorvane
