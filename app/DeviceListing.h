#pragma once

#include "app/MidiSystemRequest.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/pedals/SdlJoystickBackend.h"

#include <cstdio>
#include <string>
#include <vector>

namespace quorvane {

// Which MIDI system is in use and why, as the listing names it: "JACK (a JACK server
// answered)", "ALSA sequencer (--midi-system alsa; it cannot be opened)".
std::string MidiSystemText(const MidiSystemRequest& request, const MidiOutChooser::Choice& choice);

// Why the MIDI system in use does not answer, "no JACK server answers"; empty where it does.
std::string NoAnswerText(const MidiOutChooser::Choice& choice);

// The listing of --list-devices: the MIDI system (MidiSystemText), the MIDI output devices with
// the number the "midi_device" setting takes for each (-1 for the virtual port "Quorvane"),
// then the joysticks, marking the one the pedalboard would be. Where the system does not
// answer (noAnswer, from NoAnswerText), it offers no port "Quorvane" either and says why.
std::string DeviceListingText(const std::string& midiSystem, const std::string& noAnswer,
                              const std::vector<std::string>& midiOutputs,
                              const std::vector<SdlJoystickBackend::Listed>& joysticks);

// Prints the listing of the devices there are now on the MIDI system asked for; returns the
// exit code (or ends the process with it, when the MIDI service was left a call that did not
// return in time). Opens no device and needs no display.
int PrintDevices(std::FILE* out, const MidiSystemRequest& midiSystem);

} // namespace quorvane
