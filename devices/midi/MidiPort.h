#pragma once

#include "core/ShortMessage.h"
#include "devices/midi/MidiOutBackend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// The program's one way out to MIDI: lists the output devices, opens the chosen one by its
// device number (-1: the virtual port "Quorvane"), puts each short message word on the wire,
// closes. Opens report success; the caller tells the user of a failure.
class MidiPort : public ShortMessageSink {
public:
    explicit MidiPort(std::unique_ptr<MidiOutBackend> backend);
    ~MidiPort() override;
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    // Starts joining the MIDI service in the background (the start-up builds its window
    // meanwhile); the first call below finds it joined.
    void JoinServiceEarly() { backend_->JoinEarly(); }
    // Device names in device order: an entry's position is its device number. Taken once, at
    // start-up.
    std::vector<std::string> ListDevices();
    // Opens the given device; false when it did not open, and then none is.
    bool OpenDevice(std::int16_t device);
    // Closes the open device, then opens the given one (its low 16 bits, signed); a failed
    // open leaves no device open, and Device() names the new one either way.
    bool ReopenDevice(int device);
    // Sends one word (status | data1 << 8 | data2 << 16), due at `when` (see MidiOutBackend::
    // Send); dropped without a word while no device is open, once the service has gone, or
    // when it is no well-formed MIDI message.
    bool SendShortMessage(std::uint32_t word, MessageTime when, MessageRole role) override;
    // A press's message, as soon as possible.
    bool SendShortMessage(std::uint32_t word) {
        return SendShortMessage(word, std::nullopt, MessageRole::Press);
    }
    void CloseDevice();
    // Leaves the MIDI service for good, within a bound (MidiOutBackend::Release): what was sent
    // reaches the wire, then the device and the client close. Afterwards the port sends and
    // opens nothing; for the shut-down, after CloseDevice().
    void ReleaseService();

    // The chosen device number, kept in the settings; 0 until one is opened.
    std::int16_t Device() const { return device_; }

private:
    // Knows whether a device is open (Sending()).
    std::unique_ptr<MidiOutBackend> backend_;
    std::int16_t device_ = 0;
    bool released_ = false;
};

} // namespace quorvane
