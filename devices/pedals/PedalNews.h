#pragma once

#include "core/CapturePeriod.h"
#include "devices/pedals/PedalEventDevice.h"

#include <cstdint>

namespace quorvane {

// What the GUI thread asks of the pedal thread. Small and plain, so that it crosses in a
// lock-free ring.
struct PedalCommand {
    enum class Kind : std::uint8_t {
        // The held press's release message now (before a device change, a preset load, the
        // quit).
        SendHeldReleases,
        // The test button's release message `word`, unless the held press owes that very
        // message: then the note is the pedal's, and its own release ends it.
        SendTestRelease,
        // A fresh start of the press rule from the pedals down now.
        Rearm,
        // The loop ends.
        Stop,
    };
    Kind kind = Kind::SendHeldReleases;
    std::uint32_t word = 0;
    // Acknowledged, in order, once handled.
    std::uint64_t sequence = 0;
};

// How a capture runs, as the window's trail and the About box tell it.
struct CaptureMode {
    CaptureKind kind = CaptureKind::Sampled;
    std::int16_t periodMs = 0; // the chord window, or the sampling period
    std::int16_t settleMs = 0; // on events: a release's settle
};

// What the pedal thread tells the GUI thread, in order. Small and plain, so that it crosses in
// a lock-free ring.
struct PedalNews {
    enum class Kind : std::uint8_t {
        // The press rule's indicator moved to `value` (-1 none, 0-14).
        Indicator,
        // The pedalboard was unplugged (or went before its capture's first reading).
        Lost,
        // It is back and captured `mode`; its event device as `opening` found it.
        Back,
        // A toggle of slot `value` went on or off (`on`).
        ToggleChanged,
        // A preset step was asked for from the pedals: `value` presets on (negative: back).
        PresetStepAsked,
    };
    Kind kind = Kind::Indicator;
    std::int32_t value = 0;
    bool on = false;
    CaptureMode mode{};
    PedalEventDevice::Opening opening{};
};

} // namespace quorvane
