#pragma once

#include "devices/MidiOutBackend.h"

#include <memory>

namespace quorvane {

// The program's MIDI output: RtMidi on the ALSA sequencer when one can be opened, the program's
// own JACK client otherwise. The service is chosen at the first use (JoinEarly() counts) and
// kept, so device numbers keep one meaning for the whole run.
class MidiOutChooser : public MidiOutBackend {
public:
    MidiOutChooser();
    ~MidiOutChooser() override;

    std::vector<std::string> PortNames() override { return Chosen().PortNames(); }
    bool Open(int index) override { return Chosen().Open(index); }
    void Send(std::span<const std::uint8_t> message, MessageTime when) override {
        Chosen().Send(message, when);
    }
    void Close() override {
        if (chosen_)
            chosen_->Close();
    }
    bool Sending() const override { return chosen_ && chosen_->Sending(); }
    void JoinEarly() override { Chosen().JoinEarly(); }
    void Release() override {
        if (chosen_)
            chosen_->Release();
    }

private:
    MidiOutBackend& Chosen();

    std::unique_ptr<MidiOutBackend> chosen_;
};

} // namespace quorvane
