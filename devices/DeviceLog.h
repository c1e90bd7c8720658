#pragma once

#include <QLoggingCategory>
#include <cstdint>

namespace quorvane {

// The devices' diagnostics, off unless asked for (QT_LOGGING_RULES="quorvane.*=true"): a normal
// start prints nothing. They log at debug, info and warning level only, which the categories'
// default (critical and up) keeps quiet.
Q_DECLARE_LOGGING_CATEGORY(MidiLog)   // "quorvane.midi": the MIDI output and its libraries
Q_DECLARE_LOGGING_CATEGORY(PedalsLog) // "quorvane.pedals": the pedalboard

// Sends what libasound and libjack print by themselves (every start without a sequencer or
// without a JACK server, for instance) to MidiLog instead of stderr. Both hooks are
// process-wide by the libraries' design; setting them again does no harm.
void RouteMidiLibraryMessages();

// How often libjack has said, since the process began, that a client of this process could not
// wake the client after it in the graph ("ResumeRefNum error", once a cycle while it lasts): the
// one sign that the JACK client is broken while its server lives. A count, not a listener,
// since libjack's hook is process-wide and runs on its threads.
std::uint64_t JackWakeFailures();

} // namespace quorvane
