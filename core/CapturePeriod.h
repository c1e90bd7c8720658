#pragma once

#include <algorithm>
#include <cstdint>

namespace quorvane {

// How the pedals are captured: woken by the pedalboard's event device, or sampled.
enum class CaptureKind : std::uint8_t {
    OnEvents, // the period is the chord window (and the release's settle)
    Sampled,  // the period is the time between two samples
};

// The bounds of the pedal capture's period, in ms. Woken by the event device the capture waits
// only through the chord window, which may be as short as 5 ms; sampling costs a wake-up every
// period, so it samples no faster than every 10 ms. No period is longer than 1000 ms. The
// program keeps these; a benchmark that samples as fast as it can sets its own.
struct CapturePeriodLimits {
    int shortestOnEventsMs = 5;
    int shortestSampledMs = 10;
    int longestMs = 1000;
};

// The one rule for the period of one kind of capture (the setting "joy_period"): its floor, its
// ceiling, its default and the clamp. Everything that needs the period asks it.
class CapturePeriod {
public:
    constexpr explicit CapturePeriod(CaptureKind kind, CapturePeriodLimits limits = {})
        : kind_(kind), limits_(limits) {}

    constexpr CaptureKind Kind() const { return kind_; }
    constexpr int ShortestMs() const {
        return kind_ == CaptureKind::OnEvents ? limits_.shortestOnEventsMs
                                              : limits_.shortestSampledMs;
    }
    constexpr int LongestMs() const { return std::max(limits_.longestMs, ShortestMs()); }
    // A settings file without "joy_period": twice the shortest.
    constexpr std::int32_t DefaultMs() const { return 2 * ShortestMs(); }
    // The period used for a configured one: 0 and negative periods take the shortest, any other
    // is kept within the shortest and the longest.
    constexpr int UsableMs(std::int32_t configuredMs) const {
        if (configuredMs <= 0)
            return ShortestMs();
        return static_cast<int>(std::clamp<std::int64_t>(configuredMs, ShortestMs(), LongestMs()));
    }

private:
    CaptureKind kind_;
    CapturePeriodLimits limits_;
};

} // namespace quorvane
