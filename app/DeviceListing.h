#pragma once

#include "app/MidiSystemRequest.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/midi/jack/JackPeriodNeed.h"
#include "devices/pedals/SdlJoystickBackend.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

class MidiPort;

// Which MIDI system is in use and why, as the listing names it: "JACK (a JACK server
// answered)", "ALSA sequencer (--midi-system alsa; it cannot be opened)".
std::string MidiSystemText(const MidiSystemRequest& request, const MidiOutChooser::Choice& choice);

// Why the MIDI system in use does not answer, "no JACK server answers"; empty where it does.
std::string NoAnswerText(const MidiOutChooser::Choice& choice);

// The JACK graph's period as the listing names it, "JACK period: 256 frames (5.3 ms at 48000 Hz),
// as asked (the default on PipeWire)"; empty without one.
std::string PeriodText(const std::optional<JackPeriod>& period);

// The listing of --list-devices: the MIDI system (MidiSystemText), the MIDI output devices with
// the number the "midi_device" setting takes for each (-1 for the virtual port "Quorvane"),
// then the joysticks, marking the one the pedalboard would be. Where the system does not
// answer (noAnswer, from NoAnswerText), it offers no port "Quorvane" either and says why. The
// period's line (PeriodText), when there is one, ends the MIDI part.
std::string DeviceListingText(const std::string& midiSystem, const std::string& noAnswer,
                              const std::vector<std::string>& midiOutputs,
                              const std::vector<SdlJoystickBackend::Listed>& joysticks,
                              const std::string& period = "");

// Whether the listing shows the port of its own (device -1): where the system answers, or lists
// outputs all the same.
bool OwnPortListed(const std::string& noAnswer, const std::vector<std::string>& midiOutputs);

// --device NAME at start-up, on the outputs the port lists: true when one of them has the name
// (the port of its own, "Quorvane", among them where the listing shows it). Otherwise prints on
// `err` a line naming it, then the listing as --list-devices prints it. Lists the joysticks
// itself: for the start-up, before the pedal thread runs.
bool DeviceNameListed(std::FILE* err, const std::string& name, const MidiSystemRequest& request,
                      MidiOutChooser& output, const std::vector<std::string>& midiOutputs);

// --device at start-up, once the port has joined (none given: true). Where no output has the
// name, DeviceNameListed tells it with the listing and the MIDI service is given back: false, and
// the run ends with exit code 1, before any window, writing nothing.
bool StartDeviceListed(const std::optional<std::string>& device, const MidiSystemRequest& request,
                       MidiOutChooser& output, MidiPort& midi);

// Prints the listing of the devices there are now on the MIDI system asked for; returns the
// exit code (or ends the process with it, when the MIDI service was left a call that did not
// return in time). Opens no device and needs no display.
// The JACK output states `need`, as the run would.
int PrintDevices(std::FILE* out, const MidiSystemRequest& midiSystem, JackPeriodNeed need = {});

} // namespace quorvane
