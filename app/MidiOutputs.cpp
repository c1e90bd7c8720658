/*
 * Builds the chooser from the ALSA and JACK candidates; the JACK one carries the period need.
 */
#include "app/MidiOutputs.h"

#include "devices/midi/jack/MidiOutJack.h"

namespace quorvane {

std::unique_ptr<MidiOutChooser> MakeMidiOutput(MidiSystem asked, JackPeriodNeed need) {
    return std::make_unique<MidiOutChooser>(asked, &AlsaCandidate,
                                            JackCandidateStating(std::move(need)));
}

} // namespace quorvane
