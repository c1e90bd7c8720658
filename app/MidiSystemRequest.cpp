/*
 * Settles the MIDI system by early returns: a command-line value first, then the settings file,
 * else the defaults the request was built with.
 */
#include "app/MidiSystemRequest.h"

#include "devices/midi/MidiLog.h"

#include <string>

namespace quorvane {

MidiSystemRequest RequestedMidiSystem(std::optional<MidiSystem> commandLine,
                                      const SettingsLocation& where, const FileOps& files) {
    MidiSystemRequest request;
    if (commandLine) {
        request.system = *commandLine;
        request.source = MidiSystemRequest::Source::CommandLine;
        qCInfo(MidiLog, "MIDI system %s, as --midi-system asks",
               std::string(MidiSystemWord(request.system)).c_str());
        // Returns before settingsFile is set: the path stays empty even where a settings file
        // exists.
        return request;
    }
    request.settingsFile = where.IniPath();
    const MidiSystemSetting setting = LoadMidiSystem(where, files);
    if (!setting.unknown.empty()) {
        request.unknownSetting = setting.unknown;
        qCWarning(MidiLog,
                  "midi_system=%s in %s names no MIDI system (auto, alsa or jack); auto is used",
                  setting.unknown.c_str(), request.settingsFile.c_str());
        // system and source keep their defaults: midi_system=foo gives Auto, Default and
        // unknownSetting "foo".
        return request;
    }
    // midi_system=auto asks for what no key asks for.
    if (setting.system != MidiSystem::Auto) {
        request.system = setting.system;
        request.source = MidiSystemRequest::Source::Settings;
        qCInfo(MidiLog, "MIDI system %s, as midi_system in %s asks",
               std::string(MidiSystemWord(request.system)).c_str(), request.settingsFile.c_str());
    }
    // Still Auto and Default when the setting is auto, but with settingsFile filled.
    return request;
}

} // namespace quorvane
