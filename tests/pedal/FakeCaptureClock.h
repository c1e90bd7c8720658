#pragma once

#include "devices/pedals/CaptureClock.h"

#include <functional>
#include <optional>

namespace pedaltest {

// A clock the test moves by hand; its alarm fires inside AdvanceTo once its moment has come.
class FakeCaptureClock final : public quorvane::CaptureClock {
public:
    bool Ready() const override { return ready; }
    Clock::time_point Now() const override { return now; }
    void SetAlarm(Clock::time_point at, std::function<void()> fire) override {
        alarm = at;
        fire_ = std::move(fire);
    }
    void CancelAlarm() override {
        alarm.reset();
        fire_ = nullptr;
    }
    void AdvanceTo(Clock::time_point to) {
        now = to;
        if (alarm && *alarm <= now) {
            alarm.reset();
            if (auto fire = std::exchange(fire_, nullptr))
                fire();
        }
    }

    // False: a clock that can set no alarm (the system gave it no timer).
    bool ready = true;
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1000));
    // The alarm's moment while one is set.
    std::optional<Clock::time_point> alarm;

private:
    std::function<void()> fire_;
};

} // namespace pedaltest
