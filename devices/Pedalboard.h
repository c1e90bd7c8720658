#pragma once

#include "devices/CaptureClock.h"
#include "devices/JoystickBackend.h"
#include "devices/PedalEvent.h"
#include "devices/PedalEventDevice.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvane {

class PedalCapture;

// What start-up tells the user about the pedalboard, in the order it is found.
enum class PedalboardProblem : std::uint8_t {
    NoDriver,       // no joystick driver at all
    DetectionError, // joystick 1 is listed but could not be opened
    NotConnected,   // no pedalboard found
    NotFourButtons, // the driver reports a button count other than four
};

// The pedalboard: joystick 1 with four buttons, found at start-up, sampled while the program
// runs, released at shut-down.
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
    // When the pedalboard was found: stops the capture and gives the joystick back.
    void StopCapture();

    // The period the capture uses, in ms; 0 while no capture runs.
    int CapturePeriodMs() const;
    // True while the capture is woken by the pedalboard's event device.
    bool CapturesOnEvents() const;
    // The period the capture uses, or would use, for a configured one.
    int UsablePeriodMs(std::int32_t periodMs) const;

signals:
    void PedalEventArrived(quorvane::PedalEvent event);

private:
    // The event device of joystick 1, where it has one and alarms can be set.
    void OpenEventDevice();

    std::unique_ptr<JoystickBackend> backend_;
    std::unique_ptr<CaptureClock> clock_;
    // Opened by Detect, handed to the capture when it starts.
    std::unique_ptr<PedalEventDevice> eventDevice_;
    std::unique_ptr<PedalCapture> capture_;
    bool present_ = false;
    JoystickCaps caps_{};
};

} // namespace quorvane
