#pragma once

#include "core/CapturePeriod.h"
#include "devices/pedals/CaptureClock.h"
#include "devices/pedals/JoystickBackend.h"
#include "devices/pedals/PedalEvent.h"
#include "devices/pedals/PedalEventDevice.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class PedalCapture;

// What start-up tells the user about the pedalboard, in the order it is found.
enum class PedalboardProblem : std::uint8_t {
    NoDriver,       // no joystick driver at all
    DetectionError, // joystick 1 is listed but could not be opened
    NotConnected,   // no pedalboard found
    NotFourButtons, // the driver reports a button count other than four
};

// The pedalboard: joystick 1 with four buttons, found at start-up, captured while the program
// runs, released at shut-down. Unplugged while captured (or gone before its capture's first
// reading), it is looked for every half second where its identity could be read, and the same
// pedalboard plugged back in is captured again once its capture runs.
class Pedalboard : public QObject {
    Q_OBJECT
public:
    using ProblemListener = std::function<void(PedalboardProblem problem)>;

    Pedalboard(); // over SDL2, on the steady clock
    // clock: null for the steady clock. limits: the program's, unless a benchmark needs others.
    explicit Pedalboard(std::unique_ptr<JoystickBackend> backend,
                        std::unique_ptr<CaptureClock> clock = nullptr,
                        CapturePeriodLimits limits = {});
    ~Pedalboard() override;

    // Looks for joystick 1 and reads its capabilities, telling each problem as it is found (a
    // missing driver, a failed probe, no pedalboard, a button count other than four), and
    // opens its event device where it has one. Called once, at start-up.
    void Detect(const ProblemListener& tell);

    // What the driver told of joystick 1; all zero when it could not be read.
    const JoystickCaps& Caps() const { return caps_; }
    // The period rule of the capture that runs, or else of the one that would run: woken by
    // the event device where the last look found one, sampled otherwise.
    CapturePeriod Period() const;
    // What Detect found: the period rule of the capture the pedalboard will get; none when
    // nothing could be read of joystick 1 (the settings' default period is then 0).
    std::optional<CapturePeriod> DetectedPeriod() const;

    // Once, after Detect, when the pedalboard was found: captures with a window (on events) or
    // a sampling period of what Period() makes of periodMs, and raises PedalEventArrived for
    // each change. A pedalboard gone before the first reading is lost, as if unplugged.
    void StartCapture(std::int32_t periodMs);
    // When the pedalboard was found: stops the capture (and the watch for its return) and gives
    // the joystick back.
    void StopCapture();

    // Gives back all of the pedalboard, found or not: the capture and the watch for its return,
    // the event device, the joystick and the joystick driver (SDL's subsystem). Nothing of it
    // works afterwards. Called once, at shut-down.
    void Release();

    // The period the capture uses, in ms; 0 while no capture runs.
    int CapturePeriodMs() const;
    // True while the capture is woken by the pedalboard's event device.
    bool CapturesOnEvents() const;
    // The period the capture uses, or would use, for a configured one: Period().UsableMs().
    int UsablePeriodMs(std::int32_t periodMs) const;

    // How often an unplugged pedalboard is looked for.
    static constexpr std::chrono::milliseconds kReturnWatchInterval{500};

signals:
    void PedalEventArrived(quorvane::PedalEvent event);
    // The captured pedalboard was unplugged (or went before its capture's first reading):
    // nothing comes from it until PedalboardBack. Raised once until then.
    void PedalboardLost();
    // It is back and its capture runs again. The pedals held at that moment are its new
    // baseline, not a press; no PedalEventArrived told of what happened while it was gone.
    void PedalboardBack();

private:
    // The event device of joystick 1, where it has one and alarms can be set; null otherwise.
    std::unique_ptr<PedalEventDevice> FindEventDevice();
    // Captures joystick 1 through `device` (null: sampled); true when the capture runs.
    bool MakeCapture(std::unique_ptr<PedalEventDevice> device);
    void Lost();
    void LookForReturn();

    std::unique_ptr<JoystickBackend> backend_;
    std::unique_ptr<CaptureClock> clock_;
    CapturePeriodLimits limits_;
    // Found by Detect, handed to the first capture.
    std::unique_ptr<PedalEventDevice> eventDevice_;
    std::unique_ptr<PedalCapture> capture_;
    bool present_ = false;
    bool capsRead_ = false;
    JoystickCaps caps_{};
    // The capture that runs, or ran last, or that Detect found the pedalboard will get.
    CaptureKind kind_ = CaptureKind::Sampled;
    // PedalboardLost was raised, and PedalboardBack not yet.
    bool lost_ = false;
    // As StartCapture was given it, for a capture on the pedalboard when it comes back.
    std::int32_t configuredPeriodMs_ = 0;
    // Of the pedalboard captured, to know it again; none when it could not be told.
    std::optional<JoystickIdentity> identity_;
    QTimer returnWatch_;
};

} // namespace quorvane
