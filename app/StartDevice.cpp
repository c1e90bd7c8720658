#include "app/StartDevice.h"

#include "devices/midi/MidiPort.h"
#include "storage/Settings.h"

namespace quorvane {

bool OpenStartDevice(MidiPort& midi, const Settings& settings) {
    return midi.OpenDevice(settings.midiDevice);
}

} // namespace quorvane
