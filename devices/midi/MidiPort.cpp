#include "devices/midi/MidiPort.h"

#include "devices/midi/MidiLog.h"
#include "devices/midi/MidiWire.h"

namespace quorvane {

namespace {
// "one device is listed", "3 devices are listed".
std::string Listed(std::size_t count) {
    if (count == 0)
        return "no device is listed";
    if (count == 1)
        return "one device is listed";
    return std::to_string(count) + " devices are listed";
}
} // namespace

MidiPort::MidiPort(std::unique_ptr<MidiOutBackend> backend) : backend_(std::move(backend)) {}

MidiPort::~MidiPort() = default;

void MidiPort::JoinServiceEarly() {
    if (!released_)
        backend_->JoinEarly();
}

std::vector<std::string> MidiPort::ListDevices() {
    if (released_)
        return {};
    std::vector<std::string> names = backend_->Destinations();
    // The count is held as a 16-bit signed number, as the settings hold device numbers; a count
    // that reads as 0 or less lists nothing.
    const auto count = static_cast<std::int16_t>(names.size());
    names.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return names;
}

std::optional<std::string> MidiPort::DestinationOf(std::int16_t device,
                                                   const std::vector<std::string>& destinations) {
    if (device == -1)
        return std::string();
    if (device < -1) {
        qCWarning(MidiLog, "no MIDI device has the number %d", device);
        return std::nullopt;
    }
    if (static_cast<std::size_t>(device) >= destinations.size()) {
        qCWarning(MidiLog, "MIDI device %d is not there: %s", device,
                  Listed(destinations.size()).c_str());
        return std::nullopt;
    }
    return destinations[static_cast<std::size_t>(device)];
}

bool MidiPort::Keeps(std::int16_t device) {
    if (!route_ || route_->device != device)
        return false;
    // Being made: its outcome is this choice's too.
    if (!route_->open)
        return true;
    if (!backend_->Serving())
        return false;
    if (device == -1)
        return route_->destination.empty();
    const std::vector<std::string> names = backend_->Destinations();
    return static_cast<std::size_t>(device) < names.size() &&
           names[static_cast<std::size_t>(device)] == route_->destination;
}

void MidiPort::Choose(std::int16_t device, bool tell) {
    device_ = device;
    if (released_) {
        if (tell)
            QMetaObject::invokeMethod(
                this, [this, device] { emit DeviceChanged(device, false); }, Qt::QueuedConnection);
        return;
    }
    // A device box re-opens -1 on every keystroke: the port stays as it is, and so what other
    // programs connected to it.
    if (Keeps(device)) {
        taking_.store(true, std::memory_order_release);
        if (tell && route_->open)
            QMetaObject::invokeMethod(
                this, [this, device] { emit DeviceChanged(device, true); }, Qt::QueuedConnection);
        return;
    }
    const std::uint64_t request = ++requests_;
    route_ = Route{device, request, false, {}};
    // Taken from now on, for the route being made.
    taking_.store(true, std::memory_order_release);
    backend_->Route(
        [device](const std::vector<std::string>& destinations) {
            return DestinationOf(device, destinations);
        },
        [this, request, device, tell](std::optional<std::string> destination) {
            Routed(request, device, tell, destination);
        });
}

void MidiPort::Routed(std::uint64_t request, std::int16_t device, bool tell,
                      const std::optional<std::string>& destination) {
    if (released_)
        return;
    if (route_ && route_->request == request) {
        if (destination) {
            route_->open = true;
            route_->destination = *destination;
        } else {
            route_.reset();
            taking_.store(false, std::memory_order_release);
        }
    }
    // Queued: a box the listener shows must not run inside the backend's call.
    if (tell)
        QMetaObject::invokeMethod(
            this,
            [this, device, opened = destination.has_value()] {
                emit DeviceChanged(device, opened);
            },
            Qt::QueuedConnection);
}

bool MidiPort::OpenDevice(std::int16_t device) {
    Choose(device, false);
    if (route_ && !route_->open)
        backend_->AwaitRoutes();
    return route_ && route_->open && route_->device == device;
}

void MidiPort::ReopenDevice(int device) {
    Choose(static_cast<std::int16_t>(device), true);
}

bool MidiPort::SendShortMessage(std::uint32_t word, MessageTime when, MessageRole role) {
    if (!taking_.load(std::memory_order_acquire))
        return false;
    const WireMessage wire = WireBytes(word);
    if (wire.size == 0)
        return false;
    return backend_->Send(wire.Bytes(), when, role);
}

void MidiPort::CloseDevice() {
    // The port stays, connections and all, for a re-open of the same device.
    taking_.store(false, std::memory_order_release);
    if (route_ && route_->open)
        return;
    route_.reset();
}

void MidiPort::ReleaseService() {
    if (released_)
        return;
    released_ = true;
    taking_.store(false, std::memory_order_release);
    route_.reset();
    backend_->Release();
}

bool MidiPort::ServiceLeftBehind() const {
    return released_ && backend_->LeftBehind();
}

std::optional<int> MidiPort::RealtimePriority() const {
    return released_ ? std::nullopt : backend_->RealtimePriority();
}

} // namespace quorvane
