#include "app/NamedOutput.h"

#include "devices/midi/MidiLog.h"
#include "devices/midi/MidiOutBackend.h"
#include "devices/midi/MidiPort.h"

namespace quorvane {

namespace {
// Tells the trail which of several outputs of one name is used.
void LogSameNamed(const std::string& name, const OutputChoice& choice) {
    if (choice.named > 1)
        qCInfo(MidiLog, "%zu MIDI output devices are named \"%s\": the first, device %d, is used",
               choice.named, name.c_str(), choice.device);
}
} // namespace

NamedOutput::NamedOutput(MidiPort& midi) : midi_(midi) {
    connect(&midi_, &MidiPort::DestinationsChanged, this, &NamedOutput::Look);
}

// A --device that went between main()'s check and the start-up's list is waited for as a
// settings' name is.
std::int16_t NamedOutput::Choose(const OutputRequest& request,
                                 const std::vector<std::string>& devices) {
    const OutputChoice choice = ChooseOutput(request, devices, kOwnPortName);
    if (const auto name = AskedOutputName(request))
        LogSameNamed(*name, choice);
    awaited_ = choice.awaited;
    if (awaited_) {
        qCInfo(MidiLog,
               "no MIDI output device is named \"%s\" yet: device %d until one is, then that one",
               awaited_->c_str(), choice.device);
        midi_.WatchDestinations(true);
        // One look once the event loop runs, for a device that came between the list and the
        // watch.
        QMetaObject::invokeMethod(this, &NamedOutput::Look, Qt::QueuedConnection);
    }
    return choice.device;
}

void NamedOutput::Forget() {
    awaited_.reset();
    midi_.WatchDestinations(false);
}

void NamedOutput::Look() {
    if (!awaited_)
        return;
    const std::vector<std::string> devices = midi_.ListDevices();
    const OutputChoice choice = ChooseOutput({0, std::nullopt, awaited_}, devices, kOwnPortName);
    if (choice.awaited)
        return;
    LogSameNamed(*awaited_, choice);
    qCInfo(MidiLog, "MIDI output device \"%s\" is there, as device %d: the output goes to it",
           awaited_->c_str(), choice.device);
    awaited_.reset();
    emit Appeared(choice.device, devices);
    // After the change: on JACK the client that listened carries the new route.
    midi_.WatchDestinations(false);
}

} // namespace quorvane
