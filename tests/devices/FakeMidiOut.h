#pragma once

#include "devices/midi/MidiOutBackend.h"

#include <cstdint>
#include <string>
#include <vector>

// Records what the port asks of its backend. Only for what the real service cannot show:
// the order of the calls and counts no real service reaches. As a real service, it knows
// whether a device is open, and a close with none open does nothing (so it records nothing).
class FakeMidiOut : public quorvane::MidiOutBackend {
public:
    explicit FakeMidiOut(std::vector<std::string>* calls) : calls_(calls) {}

    std::vector<std::string> PortNames() override { return names; }
    bool Open(int index) override {
        calls_->push_back("Open " + std::to_string(index));
        open_ = openSucceeds;
        return open_;
    }
    void Send(std::span<const std::uint8_t> message, quorvane::MessageTime) override {
        calls_->push_back("Send " + std::to_string(message.size()));
    }
    void Close() override {
        if (open_)
            calls_->push_back("Close");
        open_ = false;
    }
    bool Sending() const override { return open_; }
    void Release() override { calls_->push_back("Release"); }

    std::vector<std::string> names;
    bool openSucceeds = true;

private:
    std::vector<std::string>* calls_;
    bool open_ = false;
};
