#pragma once

#include "devices/pedals/JoystickBackend.h"

#include <string>
#include <vector>

namespace pedaltest {

// Scripted joystick services, for the cases SDL cannot produce on demand: a joystick subsystem
// that does not start at all, a device that is listed but refuses to open (virtual devices
// always open), and one that goes again the moment it is opened. Records the calls it gets.
class FakeJoystickBackend final : public quorvane::JoystickBackend {
public:
    struct Script {
        std::uint32_t driverCount = 16;
        quorvane::ProbeResult probe = quorvane::ProbeResult::Found;
        bool capsReadable = true;
        quorvane::JoystickCaps caps{4};
    };
    FakeJoystickBackend(Script script, std::vector<std::string>& calls)
        : script_(script), calls_(calls) {}

    std::uint32_t DriverCount() override {
        calls_.push_back("DriverCount");
        return script_.driverCount;
    }
    quorvane::ProbeResult ProbeJoystick(std::uint32_t id) override {
        calls_.push_back("Probe " + std::to_string(id));
        open_ = script_.probe == quorvane::ProbeResult::Found;
        return script_.probe;
    }
    bool ReadCaps(std::uint32_t id, quorvane::JoystickCaps& caps) override {
        calls_.push_back("ReadCaps " + std::to_string(id));
        if (!script_.capsReadable)
            return false;
        caps = script_.caps;
        return true;
    }
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override {
        calls_.push_back("Sample " + std::to_string(id));
        if (open_ && (unplugged || dropsBeforeReading > 0)) {
            dropsBeforeReading -= dropsBeforeReading > 0 ? 1 : 0;
            open_ = false;
        }
        if (!open_)
            return std::nullopt;
        return 0u;
    }
    // No event device: the capture samples.
    std::optional<std::string> EventDevicePath(std::uint32_t) override { return std::nullopt; }
    std::optional<quorvane::JoystickIdentity> Identity(std::uint32_t) override {
        if (!open_)
            return std::nullopt;
        return quorvane::JoystickIdentity{"fake", "Fake pedalboard"};
    }
    bool Reopen(std::uint32_t id, const quorvane::JoystickIdentity&) override {
        calls_.push_back("Reopen " + std::to_string(id));
        open_ = !unplugged;
        return open_;
    }
    void Release(std::uint32_t id) override {
        calls_.push_back("Release " + std::to_string(id));
        open_ = false;
    }

    // Set by a test: the joystick is gone (its next reading fails), until it is cleared again.
    bool unplugged = false;
    // The next openings that find the joystick but lose it again before its first reading.
    int dropsBeforeReading = 0;

private:
    Script script_;
    std::vector<std::string>& calls_;
    bool open_ = false;
};

} // namespace pedaltest
