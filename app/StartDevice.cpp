/*
 * Joins the choice of device to its opening: Choose runs first, as the argument, so a wait for a
 * name begins before OpenDevice.
 */
#include "app/StartDevice.h"

#include "app/NamedOutput.h"
#include "devices/midi/MidiPort.h"
#include "storage/Settings.h"

namespace quorvane {

bool OpenStartDevice(MidiPort& midi, NamedOutput& named, const Settings& settings,
                     const std::optional<std::string>& deviceName,
                     const std::vector<std::string>& devices) {
    return midi.OpenDevice(
        named.Choose({settings.midiDevice, settings.midiDeviceName, deviceName}, devices));
}

} // namespace quorvane
