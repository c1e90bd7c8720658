#pragma once

#include <QLoggingCategory>

namespace quorvane {

// The devices' diagnostics, off unless asked for (QT_LOGGING_RULES="quorvane.*=true"): a normal
// start prints nothing. They log at debug, info and warning level only, which the categories'
// default (critical and up) keeps quiet.
Q_DECLARE_LOGGING_CATEGORY(MidiLog)   // "quorvane.midi": the MIDI output and its libraries
Q_DECLARE_LOGGING_CATEGORY(PedalsLog) // "quorvane.pedals": the pedalboard

// Sends what libasound and libjack print by themselves (every start without a sequencer or
// without a JACK server, for instance) to MidiLog instead of stderr, and tells it on the calling
// thread (TellLibraryMessagesOnThisThread). Both hooks are process-wide by the libraries' design;
// setting them again does no harm.
void RouteMidiLibraryMessages();

// From now on, what the libraries report while this thread calls them reaches MidiLog. On any
// other thread (libjack's own, the realtime one among them) their words are dropped as they
// come, neither formatted nor written.
void TellLibraryMessagesOnThisThread();

} // namespace quorvane
