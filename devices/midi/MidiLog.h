#pragma once

#include <QLoggingCategory>

namespace quorvane {

// The MIDI output's diagnostics, "quorvane.midi", with what its libraries report; off unless
// asked for (QT_LOGGING_RULES="quorvane.*=true"): a normal start prints nothing. It logs at
// debug, info and warning level only, which the category's default (critical and up) keeps
// quiet.
Q_DECLARE_LOGGING_CATEGORY(MidiLog)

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
