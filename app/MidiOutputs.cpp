#include "app/MidiOutputs.h"

#include "devices/midi/jack/MidiOutJack.h"

namespace quorvane {

std::unique_ptr<MidiOutChooser> MakeMidiOutput(MidiSystem asked) {
    return std::make_unique<MidiOutChooser>(asked, &AlsaCandidate, &JackCandidate);
}

} // namespace quorvane
