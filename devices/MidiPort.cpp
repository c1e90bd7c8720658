/*
 * Passes listing, opening, sending and closing on to one backend, with MidiOut as the gate: a
 * successful open points it at the backend, a failed open or a close sets it to null, and a send
 * that finds it null does nothing.
 */
#include "devices/MidiPort.h"

#include "core/MessageService.h"
#include "devices/MidiOutRtMidi.h"
#include "devices/MidiWire.h"

namespace quorvane {

MidiPort::MidiPort() : MidiPort(std::make_unique<MidiOutRtMidi>()) {}

MidiPort::MidiPort(std::unique_ptr<MidiOutBackend> backend) : backend_(std::move(backend)) {}

MidiPort::~MidiPort() = default;

std::vector<std::string> MidiPort::ListMidiDevices() {
    std::vector<std::string> names = backend_->PortNames();
    // The count is held as a 16-bit signed number; a count that reads as 0 or less lists nothing.
    const auto count = static_cast<std::int16_t>(names.size());
    // 65537 names count as 1, so one is kept; 40000 count as -25536, so the list comes back empty.
    names.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return names;
}

bool MidiPort::OpenChosenDevice() {
    if (backend_->Open(MidiDevice)) {
        MidiOut = backend_.get();
        MidiOpened = 1;
        return true;
    }
    MidiOut = nullptr;
    ShowMessage("Midi device " + std::to_string(MidiDevice) + " failed to open");
    return false;
}

bool MidiPort::OpenMidiDevice() {
    return OpenChosenDevice();
}

void MidiPort::ReopenMidiDevice(int index) {
    if (MidiOpened == 1 && MidiOut)
        MidiOut->Close();
    // Set before the open, which reads it, and kept even when that open fails. An index of 65535
    // becomes -1, the virtual port.
    MidiDevice = static_cast<std::int16_t>(index);
    MidiOut = nullptr;
    OpenChosenDevice();
}

void MidiPort::MidiSink(std::uint32_t word) {
    if (!MidiOut || !MidiOut->Alive())
        return;
    const WireMessage wire = WireBytes(word);
    if (wire.size == 0)
        return;
    MidiOut->Send(wire.Bytes());
}

void MidiPort::CloseMidiDevice() {
    if (MidiOpened == 1 && MidiOut)
        MidiOut->Close();
    // MidiOpened stays 1 after a close, so this null is what keeps a second close from reaching
    // the backend.
    MidiOut = nullptr;
}

} // namespace quorvane
