#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace quorvane {

// How long the pedals of a button with a hold must stay down after its press for the press to
// act as the other button (the setting "hold_time"). Shorter than 200 ms a quick tap would
// count as held; longer than 3 s the foot waits too long on stage.
struct HoldTime {
    static constexpr std::chrono::milliseconds kShortest{200};
    static constexpr std::chrono::milliseconds kLongest{3000};
    static constexpr std::chrono::milliseconds kDefault{500};

    // The hold time used for a configured one: kept within the shortest and the longest.
    static constexpr std::chrono::milliseconds Within(std::int32_t configuredMs) {
        return std::chrono::milliseconds(
            std::clamp<std::int64_t>(configuredMs, kShortest.count(), kLongest.count()));
    }
};

} // namespace quorvane
