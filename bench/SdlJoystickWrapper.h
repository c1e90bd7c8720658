#pragma once

#include "devices/pedals/SdlJoystickBackend.h"

namespace quorvane::bench {

// The real SDL joystick backend with a benchmark's hand on each reading of the buttons: every
// call goes to SDL's backend, and a benchmark overrides SampleButtons to stamp or script the
// readings. The changes are read through SampleButtons too (JoystickBackend's own way), so no
// reading passes by the override.
class SdlJoystickWrapper : public JoystickBackend {
public:
    std::uint32_t DriverCount() override { return sdl_.DriverCount(); }
    ProbeResult ProbeJoystick(std::uint32_t id) override { return sdl_.ProbeJoystick(id); }
    bool ReadCaps(std::uint32_t id, JoystickCaps& caps) override { return sdl_.ReadCaps(id, caps); }
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override {
        return sdl_.SampleButtons(id);
    }
    std::optional<std::string> EventDevicePath(std::uint32_t id) override {
        return sdl_.EventDevicePath(id);
    }
    std::optional<JoystickIdentity> Identity(std::uint32_t id) override {
        return sdl_.Identity(id);
    }
    bool Reopen(std::uint32_t id, const JoystickIdentity& identity) override {
        return sdl_.Reopen(id, identity);
    }
    void Release(std::uint32_t id) override { sdl_.Release(id); }
    void ReleaseDriver() override { sdl_.ReleaseDriver(); }
    void LeaveThread() override { sdl_.LeaveThread(); }

private:
    SdlJoystickBackend sdl_;
};

} // namespace quorvane::bench
