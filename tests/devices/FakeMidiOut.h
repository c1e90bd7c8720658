#pragma once

#include "devices/MidiOutBackend.h"

#include <cstdint>
#include <string>
#include <vector>

// Records what the port asks of its backend. Only for what the real service cannot show:
// the order of the calls and counts no real service reaches.
class FakeMidiOut : public quorvane::MidiOutBackend {
public:
    explicit FakeMidiOut(std::vector<std::string>* calls) : calls_(calls) {}

    std::vector<std::string> PortNames() override { return names; }
    bool Open(int index) override {
        calls_->push_back("Open " + std::to_string(index));
        return openSucceeds;
    }
    void Send(std::span<const std::uint8_t> message, quorvane::MessageTime) override {
        calls_->push_back("Send " + std::to_string(message.size()));
    }
    void Close() override { calls_->push_back("Close"); }
    bool Alive() const override { return true; }

    std::vector<std::string> names;
    bool openSucceeds = true;

private:
    std::vector<std::string>* calls_;
};
