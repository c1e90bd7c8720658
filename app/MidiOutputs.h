#pragma once

#include "core/MidiSystem.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/midi/jack/JackPeriodNeed.h"

#include <memory>

namespace quorvane {

// The program's MIDI output on the system asked for: RtMidi on the ALSA sequencer, or the
// program's own JACK client, which states `need` at each open.
std::unique_ptr<MidiOutChooser> MakeMidiOutput(MidiSystem asked, JackPeriodNeed need = {});

} // namespace quorvane
