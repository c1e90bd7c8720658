#pragma once

#include "devices/CaptureClock.h"
#include "devices/JoystickBackend.h"
#include "devices/PedalEvent.h"
#include "devices/PedalEventDevice.h"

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
// runs, released at shut-down. Unplugged while captured, it is looked for every half second,
// and the same pedalboard (the same identity) plugged back in is captured again.
class Pedalboard : public QObject {
    Q_OBJECT
public:
    using ProblemListener = std::function<void(PedalboardProblem problem)>;

    Pedalboard(); // over SDL2, on the steady clock
    // clock: null for the steady clock.
    explicit Pedalboard(std::unique_ptr<JoystickBackend> backend,
                        std::unique_ptr<CaptureClock> clock = nullptr);
    ~Pedalboard() override;

    // Looks for joystick 1 and reads its capabilities, telling each problem as it is found (a
    // missing driver, a failed probe, no pedalboard, a button count other than four), and
    // opens its event device where it has one. Called once, at start-up.
    void Detect(const ProblemListener& tell);

    // What the driver told of joystick 1, the shortest period being the one of the capture it
    // will get (on events or sampling); all zero when it could not be read.
    const JoystickCaps& Caps() const { return caps_; }

    // When the pedalboard was found: captures with a window (on events) or a sampling period
    // of periodMs, brought into the device's range (see PedalCapture::UsablePeriod), and
    // raises PedalEventArrived for each change.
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
    // The period the capture uses, or would use, for a configured one.
    int UsablePeriodMs(std::int32_t periodMs) const;

    // How often an unplugged pedalboard is looked for.
    static constexpr std::chrono::milliseconds kReturnWatchInterval{500};

signals:
    void PedalEventArrived(quorvane::PedalEvent event);
    // The captured pedalboard was unplugged: nothing comes from it until PedalboardBack.
    void PedalboardLost();
    // It is back and captured again. The pedals held at that moment are its new baseline, not a
    // press; no PedalEventArrived told of what happened while it was gone.
    void PedalboardBack();

private:
    // The event device of joystick 1, where it has one and alarms can be set.
    void OpenEventDevice();
    void MakeCapture();
    void Lost();
    void LookForReturn();

    std::unique_ptr<JoystickBackend> backend_;
    std::unique_ptr<CaptureClock> clock_;
    // Opened by Detect, handed to the capture when it starts.
    std::unique_ptr<PedalEventDevice> eventDevice_;
    // OpenEventDevice ran since the last capture was made: the next one needs no new look.
    bool eventDeviceLookedFor_ = false;
    std::unique_ptr<PedalCapture> capture_;
    bool present_ = false;
    JoystickCaps caps_{};
    // The driver's shortest period, before an event device lowered it: sampling's floor.
    std::uint32_t shortestSamplingPeriodMs_ = 0;
    // As StartCapture was given it, for a capture on the pedalboard when it comes back.
    std::int32_t configuredPeriodMs_ = 0;
    // Of the pedalboard captured, to know it again; none when it could not be told.
    std::optional<JoystickIdentity> identity_;
    QTimer returnWatch_;
};

} // namespace quorvane
