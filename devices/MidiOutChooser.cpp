/*
 * Picks the MIDI backend on first use by trying ALSA, and returns that same object from then on.
 */
#include "devices/MidiOutChooser.h"

#include "devices/DeviceLog.h"
#include "devices/MidiOutJack.h"
#include "devices/MidiOutRtMidi.h"

namespace quorvane {

MidiOutChooser::MidiOutChooser() = default;
MidiOutChooser::~MidiOutChooser() = default;

MidiOutBackend& MidiOutChooser::Chosen() {
    if (chosen_)
        return *chosen_;
    auto alsa = std::make_unique<MidiOutRtMidi>(MidiOutRtMidi::Api::Alsa);
    if (alsa->Connect()) {
        qCInfo(MidiLog, "MIDI output: the ALSA sequencer, through RtMidi");
        chosen_ = std::move(alsa);
    } else {
        qCInfo(MidiLog, "MIDI output: JACK");
        // Not probed here: without a server JACK stays chosen, and its later calls try to connect
        // again.
        chosen_ = std::make_unique<MidiOutJack>();
    }
    return *chosen_;
}

} // namespace quorvane
