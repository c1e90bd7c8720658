#pragma once

#include "devices/MidiOutBackend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// The program's one way out to MIDI: lists the output devices, opens the chosen one by index
// (-1: the virtual port "Quorvane"), puts each short message word on the wire, closes.
// Failed opens tell the user "Midi device N failed to open" through ShowMessage.
class MidiPort {
public:
    // The real service: ALSA sequencer, else JACK.
    MidiPort();
    explicit MidiPort(std::unique_ptr<MidiOutBackend> backend);
    ~MidiPort();
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    // Device names in device order: an entry's position is its index. Taken once, at start-up.
    std::vector<std::string> ListMidiDevices();
    // Opens device MidiDevice.
    bool OpenMidiDevice();
    // Closes the open device, then opens the given one (its low 16 bits, signed); a failed
    // open leaves no device open.
    void ReopenMidiDevice(int index);
    // Sends one word (status | data1 << 8 | data2 << 16); dropped without a word while no
    // device is open, once the service has gone, or when it is no well-formed MIDI message.
    void MidiSink(std::uint32_t word);
    void CloseMidiDevice();

    std::int16_t MidiDevice = 0;
    // The open device; null while none is.
    MidiOutBackend* MidiOut = nullptr;
    // 1 from the first successful open on; with MidiOut it guards the closes.
    std::uint8_t MidiOpened = 0;

private:
    // One open of device MidiDevice with its failure message.
    bool OpenChosenDevice();

    std::unique_ptr<MidiOutBackend> backend_;
};

} // namespace quorvane
