#pragma once

#include "core/MidiSystem.h"
#include "storage/FileOps.h"
#include "storage/Settings.h"

#include <optional>
#include <string>

namespace quorvane {

// The MIDI system this run asks for, and who asked: --midi-system wins over the settings'
// midi_system; without either, auto.
struct MidiSystemRequest {
    // Settings: a midi_system of alsa or jack; auto there is the default.
    enum class Source { Default, CommandLine, Settings };
    MidiSystem system = MidiSystem::Auto;
    Source source = Source::Default;
    std::string settingsFile;   // the settings file read, when it was
    std::string unknownSetting; // its midi_system when that names no system, as written
};

// Reads midi_system from the settings only when the command line names no system. Tells the
// trail (quorvane.midi) who fixed the system, and of a midi_system that names none.
MidiSystemRequest RequestedMidiSystem(std::optional<MidiSystem> commandLine,
                                      const SettingsLocation& where, const FileOps& files);

} // namespace quorvane
