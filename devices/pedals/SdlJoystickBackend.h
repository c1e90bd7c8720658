#pragma once

#include "devices/pedals/JoystickBackend.h"

#include <string>
#include <vector>

struct _SDL_Joystick;

namespace quorvane {

// The joystick services over SDL2's joystick subsystem alone (no video, no window).
//
// How SDL's conditions become the pedalboard's start-up messages:
// - The joystick subsystem cannot start (SDL_InitSubSystem fails): driver count 0, which gives
//   "No joystick drivers found...", then "Pedalboard isn't connected..." and, as no record can
//   be read, "4-button joystick driver required...".
// - SDL_NumJoysticks() is 0, or lists no device at index 0: the probe's silent failure
//   (NotFound), so only "Pedalboard isn't connected..." and the button-count message.
// - A device listed at index 0 that SDL_JoystickOpen cannot open: InvalidParameter, which earns
//   "Error during detecting of joystick" before those two.
// - The capabilities come from the opened device: its button count. Without an open device the
//   read fails.
// - The event device is the one SDL reads the joystick from (SDL_JoystickPath); a virtual
//   joystick has none.
// - A running subsystem counts as a driver for 16 joysticks (SDL has no fixed number).
//
// SDL is process-wide; each instance holds one reference on the subsystem (SDL counts them), so
// instances may come and go.
class SdlJoystickBackend final : public JoystickBackend {
public:
    // A joystick as SDL lists it; the one at index 0 is the one the pedalboard would use.
    struct Listed {
        std::string name;
        int buttons = -1; // -1 where it could not be opened
    };
    // The joysticks SDL sees now; empty when its joystick subsystem cannot start.
    static std::vector<Listed> ListJoysticks();

    SdlJoystickBackend();
    ~SdlJoystickBackend() override;

    SdlJoystickBackend(const SdlJoystickBackend&) = delete;
    SdlJoystickBackend& operator=(const SdlJoystickBackend&) = delete;

    std::uint32_t DriverCount() override;
    ProbeResult ProbeJoystick(std::uint32_t id) override;
    bool ReadCaps(std::uint32_t id, JoystickCaps& caps) override;
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override;
    // From SDL's button events of this reading's update, one step each: SDL's Linux driver
    // turns every key record the event device queued since the last update into one.
    bool ReadChanges(std::uint32_t id, ButtonChanges& changes) override;
    std::optional<std::string> EventDevicePath(std::uint32_t id) override;
    std::optional<JoystickIdentity> Identity(std::uint32_t id) override;
    bool Reopen(std::uint32_t id, const JoystickIdentity& identity) override;
    void Release(std::uint32_t id) override;
    // This instance's reference on SDL's joystick subsystem.
    void ReleaseDriver() override;
    // SDL's state of the thread (its last error, kept per thread), which would outlive it.
    void LeaveThread() override;

private:
    void Close();
    // Buttons 1-4 as SDL holds them now, in bits 0-3.
    std::uint32_t Buttons() const;
    // Opens device index `index` as the joystick read; false when SDL cannot.
    bool OpenIndex(int index);

    bool started_ = false;
    _SDL_Joystick* joystick_ = nullptr;
    int buttons_ = 0;
};

} // namespace quorvane
