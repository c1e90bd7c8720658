#pragma once

#include "storage/FileOps.h"
#include "storage/Settings.h"

namespace quorvane {

// Where this run keeps its settings: beside the executable or in the user's configuration
// directory (ResolveSettingsLocation). Needs the application object, for the executable's
// directory.
SettingsLocation SettingsOfThisRun(const FileOps& files);

// The run's exit code, `exitCode`. A MIDI service left inside its library (a JACK server that
// stopped answering) could run into the exit's destructors (the logging categories, libjack's own)
// when it answers at last: the process then ends here without them.
int EndOfRun(bool midiLeftBehind, int exitCode = 0);

} // namespace quorvane
