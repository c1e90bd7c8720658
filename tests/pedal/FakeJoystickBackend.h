#pragma once

#include "devices/pedals/JoystickBackend.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace pedaltest {

// The calls a fake joystick got, from whichever thread made them.
class CallJournal {
public:
    void Add(std::string call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::vector<std::string> Calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    long Count(const std::string& call) const {
        const std::lock_guard lock(mutex_);
        long n = 0;
        for (const std::string& c : calls_)
            n += c == call ? 1 : 0;
        return n;
    }
    void Clear() {
        const std::lock_guard lock(mutex_);
        calls_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Scripted joystick services, for the cases SDL cannot produce on demand: a joystick subsystem
// that does not start at all, a device that is listed but refuses to open (virtual devices
// always open), and one that goes again the moment it is opened. No event device: the capture
// samples. Records the calls it gets; a test may set the pedals and unplug it from its own
// thread while the pedal thread reads it.
class FakeJoystickBackend final : public quorvane::JoystickBackend {
public:
    struct Script {
        std::uint32_t driverCount = 16;
        quorvane::ProbeResult probe = quorvane::ProbeResult::Found;
        bool capsReadable = true;
        quorvane::JoystickCaps caps{4};
    };
    FakeJoystickBackend(Script script, CallJournal& calls) : script_(script), calls_(calls) {}

    std::uint32_t DriverCount() override {
        calls_.Add("DriverCount");
        return script_.driverCount;
    }
    quorvane::ProbeResult ProbeJoystick(std::uint32_t id) override {
        calls_.Add("Probe " + std::to_string(id));
        open_ = script_.probe == quorvane::ProbeResult::Found;
        return script_.probe;
    }
    bool ReadCaps(std::uint32_t id, quorvane::JoystickCaps& caps) override {
        calls_.Add("ReadCaps " + std::to_string(id));
        if (!script_.capsReadable)
            return false;
        caps = script_.caps;
        return true;
    }
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override {
        calls_.Add("Sample " + std::to_string(id));
        if (open_ && (unplugged || dropsBeforeReading > 0)) {
            if (dropsBeforeReading > 0)
                --dropsBeforeReading;
            open_ = false;
        }
        if (!open_)
            return std::nullopt;
        return pedals.load();
    }
    std::optional<std::string> EventDevicePath(std::uint32_t) override { return std::nullopt; }
    std::optional<quorvane::JoystickIdentity> Identity(std::uint32_t) override {
        if (!open_)
            return std::nullopt;
        return quorvane::JoystickIdentity{"fake", "Fake pedalboard"};
    }
    bool Reopen(std::uint32_t id, const quorvane::JoystickIdentity&) override {
        calls_.Add("Reopen " + std::to_string(id));
        open_ = !unplugged;
        return open_;
    }
    void Release(std::uint32_t id) override {
        calls_.Add("Release " + std::to_string(id));
        open_ = false;
    }

    // Set by a test: the pedals held (bits 0-3).
    std::atomic<std::uint32_t> pedals{0};
    // Set by a test: the joystick is gone (its next reading fails), until it is cleared again.
    std::atomic<bool> unplugged{false};
    // The next openings that find the joystick but lose it again before its first reading.
    std::atomic<int> dropsBeforeReading{0};

private:
    Script script_;
    CallJournal& calls_;
    std::atomic<bool> open_{false};
};

} // namespace pedaltest
