#pragma once

#include "core/OutputChoice.h"

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class MidiPort;

// The MIDI output asked for by its name (--device, "midi_device_name"), for either mode: the
// start-up's choice, and while no device has the name, the wait for one that comes (the port
// watches its destinations), until it comes or the user chooses a device. The port must outlive
// it.
class NamedOutput : public QObject {
    Q_OBJECT
public:
    explicit NamedOutput(MidiPort& midi);

    // The device the start-up opens, among the port's listed devices; where no device has the
    // name asked for yet, the number, and the wait begins (before the open, so that an open that
    // fails still listens). Two devices of the name: the first, told in the trail.
    std::int16_t Choose(const OutputRequest& request, const std::vector<std::string>& devices);
    // The wait ends, for the run: the user chose a device.
    void Forget();
    // The name waited for, if any.
    const std::optional<std::string>& Awaited() const { return awaited_; }

signals:
    // The name's device is listed now, as `device`; the wait is over. The receiver opens it
    // (MidiPort::ReopenDevice) before the signal returns: the port stops listening afterwards.
    void Appeared(std::int16_t device, const std::vector<std::string>& devices);

private:
    // An output may have come: the name's device, once listed, is told.
    void Look();

    MidiPort& midi_;
    std::optional<std::string> awaited_;
};

} // namespace quorvane
