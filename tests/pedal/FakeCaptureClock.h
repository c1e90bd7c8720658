#pragma once

#include "devices/pedals/CaptureClock.h"

namespace pedaltest {

// A clock the test moves by hand.
class FakeCaptureClock final : public quorvane::CaptureClock {
public:
    Clock::time_point Now() const override { return now; }
    void AdvanceTo(Clock::time_point to) { now = to; }

    Clock::time_point now = Clock::time_point(std::chrono::seconds(1000));
};

} // namespace pedaltest
