#pragma once

#include "devices/JoystickBackend.h"
#include "devices/PedalEvent.h"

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

    Pedalboard(); // over SDL2
    explicit Pedalboard(std::unique_ptr<JoystickBackend> backend);
    ~Pedalboard() override;

    // Looks for joystick 1 and reads its capabilities, telling each problem as it is found (a
    // missing driver, a failed probe, no pedalboard, a button count other than four). Called
    // once, at start-up.
    void Detect(const ProblemListener& tell);

    // What the driver told of joystick 1; all zero when it could not be read.
    const JoystickCaps& Caps() const { return caps_; }

    // When the pedalboard was found: samples every periodMs (brought into the device's range,
    // see PedalCapture::UsablePeriod) and raises PedalEventArrived for each change.
    void StartCapture(std::int32_t periodMs);
    // When the pedalboard was found: stops sampling and gives the joystick back.
    void StopCapture();

    // The period the capture samples at, in ms; 0 while no capture runs.
    int CapturePeriodMs() const;
    // The period the capture uses, or would use, for a configured one.
    int UsablePeriodMs(std::int32_t periodMs) const;

signals:
    void PedalEventArrived(quorvane::PedalEvent event);

private:
    std::unique_ptr<JoystickBackend> backend_;
    std::unique_ptr<PedalCapture> capture_;
    bool present_ = false;
    JoystickCaps caps_{};
};

} // namespace quorvane
