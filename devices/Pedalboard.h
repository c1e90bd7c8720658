#pragma once

#include "devices/JoystickBackend.h"

#include <cstdint>
#include <memory>

class QObject;

namespace quorvane {

class JoyCapture;

// The gameport pedalboard: joystick 1 with four buttons, found at start-up, sampled while the
// program runs, released at shut-down.
class Pedalboard {
public:
    Pedalboard(); // over SDL2
    explicit Pedalboard(std::unique_ptr<JoystickBackend> backend);
    ~Pedalboard();

    Pedalboard(const Pedalboard&) = delete;
    Pedalboard& operator=(const Pedalboard&) = delete;

    // Sets JoyPresent, JoyId and JoyCaps; tells the user, through ShowMessage, of a missing
    // driver, a failed probe, a missing pedalboard and a button count other than four.
    void DetectPedalboard();
    // When JoyPresent: samples every JoyPeriod ms (brought into the device's range) and posts
    // a JoyButtonEvent to the window for each change.
    void StartJoyCapture(QObject* window);
    // When JoyPresent: stops sampling and gives the joystick back.
    void StopJoyCapture();

    // The interval the capture samples at, in ms; 0 while no capture runs.
    int CaptureInterval() const;

    bool JoyPresent = false;
    std::uint32_t JoyId = 0;
    JoyCapsRecord JoyCaps{};
    std::int32_t JoyPeriod = 0;

private:
    std::unique_ptr<JoystickBackend> backend_;
    std::unique_ptr<JoyCapture> capture_;
};

} // namespace quorvane
