#include "devices/midi/MidiPort.h"

#include "devices/midi/MidiWire.h"

namespace quorvane {

MidiPort::MidiPort(std::unique_ptr<MidiOutBackend> backend) : backend_(std::move(backend)) {}

MidiPort::~MidiPort() = default;

std::vector<std::string> MidiPort::ListDevices() {
    if (released_)
        return {};
    std::vector<std::string> names = backend_->PortNames();
    // The count is held as a 16-bit signed number, as the settings hold device numbers; a count
    // that reads as 0 or less lists nothing.
    const auto count = static_cast<std::int16_t>(names.size());
    names.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return names;
}

bool MidiPort::OpenDevice(std::int16_t device) {
    device_ = device;
    return !released_ && backend_->Open(device_);
}

bool MidiPort::ReopenDevice(int device) {
    CloseDevice();
    return OpenDevice(static_cast<std::int16_t>(device));
}

bool MidiPort::SendShortMessage(std::uint32_t word, MessageTime when, MessageRole /*role*/) {
    if (!backend_->Sending())
        return false;
    const WireMessage wire = WireBytes(word);
    if (wire.size == 0)
        return false;
    backend_->Send(wire.Bytes(), when);
    return true;
}

void MidiPort::CloseDevice() {
    backend_->Close();
}

void MidiPort::ReleaseService() {
    released_ = true;
    backend_->Release();
}

} // namespace quorvane
