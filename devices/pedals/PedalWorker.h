#pragma once

#include "core/CapturePeriod.h"
#include "core/PedalHandler.h"
#include "core/ShortMessage.h"
#include "devices/pedals/CaptureClock.h"
#include "devices/pedals/JoystickBackend.h"
#include "devices/pedals/PedalCapture.h"
#include "devices/pedals/PedalLink.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace quorvane {

// Everything the pedal thread does, one turn of its loop at a time: the capture (the event
// device and its stamps, the chord window and the release's settle, or the sampling), the
// press rule and its hand-over to the MIDI output, the commands and snapshots from the GUI
// thread, the news for it, and the watch for an unplugged pedalboard's return. It uses no Qt,
// takes no lock, does no file work but the event device's reads (and the return watch's look
// for the pedalboard), and allocates nothing for a press.
//
// Made on the GUI thread, which also makes its first capture; then only the pedal thread
// touches it until the loop has ended. A test may drive it on its own thread.
class PedalWorker {
public:
    using Clock = CaptureClock::Clock;

    struct Setup {
        JoystickBackend& backend;
        std::uint32_t joystickId = 0;
        const CaptureClock& clock;
        CapturePeriodLimits limits;
        // "joy_period" as the settings gave it, kept by the GUI thread's Pedalboard, written
        // once before the pedal thread starts and never after.
        const std::int32_t& configuredPeriodMs;
        ShortMessageSink& sink;
        PedalLink& link;
        // Of the pedalboard, to know it again when it is plugged back in; none: it is not
        // looked for.
        std::optional<JoystickIdentity> identity;
    };

    // Captures the joystick through `device` (null: sampled); a joystick gone before the first
    // reading counts as unplugged from the start. The press rule starts on `first`'s
    // assignments, with the pedals held at the capture's start as no press.
    PedalWorker(Setup setup, std::unique_ptr<PedalEventDevice> device,
                std::unique_ptr<SnapshotExchange::Entry> first);
    ~PedalWorker();
    PedalWorker(const PedalWorker&) = delete;
    PedalWorker& operator=(const PedalWorker&) = delete;

    // One turn: waits for the event device, a command or the next moment due, `longest` at
    // most (none: as long as that takes), and handles what came. False once told to stop.
    bool Turn(std::optional<Clock::duration> longest);
    // The loop: turns until told to stop; then the joystick driver forgets the thread.
    void Run();

    // How the capture runs; none while the pedalboard is unplugged.
    std::optional<CaptureMode> Mode() const;

    // The event device joystick `id` is read from, where it has one that opens; how the look
    // went in `opening`. Whether it is there decides the kind of capture: on events or sampled.
    static std::unique_ptr<PedalEventDevice>
    FindEventDevice(JoystickBackend& backend, std::uint32_t id, PedalEventDevice::Opening& opening);

    // How often an unplugged pedalboard is looked for.
    static constexpr std::chrono::milliseconds kReturnWatchInterval{500};

private:
    // The capture of the joystick through `device` (null: sampled), at the period the rule of
    // its kind makes of the configured one.
    void MakeCapture(std::unique_ptr<PedalEventDevice> device);
    void HandleCommands();
    // The snapshot offered last, if one came, in place of the one in force.
    void TakeSnapshot();
    void Handle(const PedalCommand& command);
    // After a reading: a capture that found the pedalboard gone ends here.
    void CheckGone();
    void LookForReturn();
    // The earliest of what is due: the capture's, the press rule's, the return watch's.
    std::optional<Clock::time_point> NextDue() const;

    Setup setup_;
    // The assignments the press rule reads; replaced whole from the GUI thread.
    std::unique_ptr<SnapshotExchange::Entry> snapshot_;
    PedalHandler handler_;
    std::unique_ptr<PedalCapture> capture_;
    // While unplugged: when the pedalboard is next looked for.
    std::optional<Clock::time_point> nextLook_;
    bool stopping_ = false;
};

} // namespace quorvane
