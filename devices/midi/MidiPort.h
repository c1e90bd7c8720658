#pragma once

#include "core/ShortMessage.h"
#include "devices/midi/MidiOutBackend.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

// The program's one way out to MIDI: lists the output devices, opens the chosen one by its
// device number (-1: the virtual port "Quorvane"), puts each short message word on the wire,
// closes. It owns the route: the device chosen, whether one is open, what counts as the same
// device; its backend only lists, routes to a destination by its name and sends. The route is
// the destination's name (a device number names whichever destination stands at its place when
// it is opened), so that a device can also be chosen by name. Opens report success; the caller
// tells the user of a failure.
//
// SendShortMessage() may be called from any thread at once (the pedal thread and the GUI
// thread); everything else is for the GUI thread.
class MidiPort : public QObject, public ShortMessageSink {
    Q_OBJECT
public:
    explicit MidiPort(std::unique_ptr<MidiOutBackend> backend);
    ~MidiPort() override;
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    // Starts joining the MIDI service in the background (the start-up builds its window
    // meanwhile); the first call below finds it joined, or waits for it within a bound.
    void JoinServiceEarly();
    // Device names in device order: an entry's position is its device number. Taken once, at
    // start-up.
    std::vector<std::string> ListDevices();
    // The start-up's open: waits for its outcome (within a bound, whatever the service does);
    // false when it did not open, and then no device is.
    bool OpenDevice(std::int16_t device);
    // A change of device (its low 16 bits, signed), handed over at once: the outcome comes as
    // DeviceChanged. Device() names the new one from now on, whether it opens or not. What was
    // sent before still goes to the device of before; what is sent from now on goes to the new
    // one once it is open (dropped should it fail). The same device naming the same destination
    // keeps the port as it stands, with what other programs connected to it.
    void ReopenDevice(int device);
    // Sends one word (status | data1 << 8 | data2 << 16), due at `when` (see MidiOutBackend::
    // Send); false when it was dropped at once: no device open or being opened, its service
    // gone, or no well-formed MIDI message. Any thread.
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
    // After ReleaseService(): the service's library was left a call that did not return in
    // time; the process's end must not wait for it.
    bool ServiceLeftBehind() const;

    // The chosen device number, kept in the settings; 0 until one is opened.
    std::int16_t Device() const { return device_; }
    // The realtime priority of the thread that puts messages on the wire (the JACK client's
    // process thread), while there is one: the pedal thread stays below it.
    std::optional<int> RealtimePriority() const;

    // The destination a device number names among `destinations`: its name, "" for -1 (the own
    // port alone), none (with the reason in the trail) for any other number or one past the end.
    static std::optional<std::string> DestinationOf(std::int16_t device,
                                                    const std::vector<std::string>& destinations);

signals:
    // A change of device (ReopenDevice) is done: `device` opened, or did not.
    void DeviceChanged(std::int16_t device, bool opened);

private:
    // The device chosen and how far its route is.
    struct Route {
        std::int16_t device = 0;
        std::uint64_t request = 0; // the hand-over it waits for, or was made by
        bool open = false;         // made (not only being made)
        std::string destination;   // once made
    };

    // Chooses `device`; `tell`: its outcome comes as DeviceChanged.
    void Choose(std::int16_t device, bool tell);
    // The outcome of one hand-over.
    void Routed(std::uint64_t request, std::int16_t device, bool tell,
                const std::optional<std::string>& destination);
    // Whether the route of `device` stands as it is: the same device, naming the same
    // destination, with its service there (or being made).
    bool Keeps(std::int16_t device);

    std::unique_ptr<MidiOutBackend> backend_;
    std::int16_t device_ = 0;
    std::optional<Route> route_;
    std::uint64_t requests_ = 0;
    bool released_ = false;
    // A device is open or being opened: what SendShortMessage reads, from any thread.
    std::atomic<bool> taking_{false};
};

} // namespace quorvane
