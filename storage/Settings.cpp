/*
 * Chooses the directory that holds the program's INI file and moves settings to and from it.
 * ResolveSettingsLocation picks a SettingsLocation, which the load and save functions take to
 * build the file's path; each opens its own IniFile, so they share nothing but the file.
 * SaveSettings does not write the polling period, hold time or MIDI system, which are only read
 * here.
 */
#include "storage/Settings.h"

#include "core/AppInfo.h"
#include "storage/IniFile.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {
namespace {

// File names are appended directly to the result, so the slash is required. Empty stays empty, as
// "/" would mean the root.
std::string WithSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// mkdir -p; the last level is private, as a per-user configuration directory should be. A
// directory that is already there is left alone.
void MakeDirectories(const std::string& dir, const FileOps& files) {
    struct stat status {};
    if (dir.empty() || files.Stat(dir.c_str(), &status) == 0)
        return;
    // Each slash ends one level: "/home/u/" makes "/home", then "/home/u". The search starts at 1
    // to pass over the root, and the final level is made only because dir ends in a slash.
    for (std::size_t slash = dir.find('/', 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
        const bool last = slash + 1 == dir.size();
        if (files.Mkdir(dir.substr(0, slash).c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST)
            return; // the write that follows reports it
    }
}

} // namespace

std::string SettingsLocation::IniPath() const {
    return directory + "quorvane.ini";
}

std::string SettingsLocation::DefaultPresetPath() const {
    return directory + "default.qv";
}

SettingsLocation ResolveSettingsLocation(const std::string& exeDir,
                                         const std::string& userConfigDir, const FileOps& files) {
    // An existing INI file wins even in a directory that cannot be written. An empty exeDir is
    // skipped, since its IniPath would point into the working directory.
    SettingsLocation beside{WithSlash(exeDir)};
    if (!beside.directory.empty() && (files.Access(beside.IniPath().c_str(), F_OK) == 0 ||
                                      files.Access(beside.directory.c_str(), W_OK) == 0))
        return beside;
    return SettingsLocation{WithSlash(userConfigDir)};
}

std::string UserConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, so the result does not depend on the working directory.
    if (xdg && xdg[0] == '/')
        return WithSlash(xdg) + "quorvane/";
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] != '\0')
        home = env;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
        home = user->pw_dir;
    return WithSlash(home) + ".config/quorvane/";
}

Settings LoadSettings(const SettingsLocation& where, const FileOps& files,
                      const std::optional<CapturePeriod>& capture) {
    const IniFile ini(where.IniPath(), files);
    const std::string_view section = AppName;
    Settings settings;
    // Keeps the low 16 bits, so 65535 becomes -1.
    settings.midiDevice = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(ini.ReadInteger(section, "midi_device", 0)));
    // The default stands in only for a missing key; one present but empty gives an empty path.
    settings.presetPath = ini.ReadString(section, "preset_path", where.DefaultPresetPath());
    settings.left = ini.ReadInteger(section, "left", 320);
    settings.top = ini.ReadInteger(section, "top", 200);
    settings.pollingPeriodMs =
        ini.ReadInteger(section, "joy_period", capture ? capture->DefaultMs() : 0);
    settings.holdTimeMs = static_cast<std::int32_t>(
        HoldTime::Within(ini.ReadInteger(section, "hold_time",
                                         static_cast<std::int32_t>(HoldTime::kDefault.count())))
            .count());
    return settings;
}

MidiSystemSetting LoadMidiSystem(const SettingsLocation& where, const FileOps& files) {
    const std::string text = IniFile(where.IniPath(), files).ReadString(AppName, "midi_system", "");
    MidiSystemSetting setting;
    // An unrecognised name leaves system at its default and is passed on in unknown.
    if (const auto named = MidiSystemNamed(text))
        setting.system = *named;
    else
        setting.unknown = text;
    return setting;
}

void SaveSettings(const SettingsLocation& where, const FileOps& files, std::int16_t midiDevice,
                  const std::string& presetPath, std::int32_t left, std::int32_t top) {
    IniFile ini(where.IniPath(), files);
    const std::string_view section = AppName;
    ini.WriteString(section, "version", AppVersion);
    ini.WriteInteger(section, "midi_device", midiDevice);
    ini.WriteString(section, "preset_path", presetPath);
    ini.WriteInteger(section, "Left", left);
    ini.WriteInteger(section, "Top", top);
    // UpdateFile puts its temporary file beside the target, so the directory must exist first.
    // Doing this after staging means that a preset path WriteString refuses creates no
    // directories.
    MakeDirectories(where.directory, files);
    ini.UpdateFile();
}

} // namespace quorvane
