/*
 * Moves the assignment map between memory and an INI file, one section per slot, and builds the
 * caption that names the preset. Loading fills a fresh map slot by slot through IniFile's reads
 * with their defaults. Saving stages every entry first and touches the disk only in the final
 * UpdateFile, so a failure part of the way cannot leave a half-written preset.
 */
#include "storage/Preset.h"

#include "core/AppInfo.h"
#include "storage/IniFile.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

namespace {

constexpr std::string_view kReleaseKey = "Release";

std::string SectionName(std::size_t slot) {
    return "Button" + std::to_string(slot);
}

// Wraps instead of clamping: 300 becomes 44 and -1 becomes 255. The step through uint32_t keeps
// the mask on an unsigned value.
std::uint8_t LowByte(std::int32_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

// A release value is taken whole or not at all: a number outside 0-127, or no number, is none.
std::optional<std::uint8_t> ReleaseValue(const IniFile& ini, const std::string& section) {
    // The default -1 lies outside the accepted range, so a missing key and a bad number both end
    // as no release value.
    const std::int32_t value = ini.ReadInteger(section, kReleaseKey, -1);
    if (value < 0 || value > kMaxReleaseValue)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

} // namespace

AssignmentMap LoadPreset(const std::string& path, const FileOps& files) {
    const IniFile ini(path, files);
    AssignmentMap loaded;
    for (std::size_t n = 0; n < kAssignmentCount; ++n) {
        const std::string section = SectionName(n);
        Assignment slot;
        slot.active = ini.ReadBool(section, "Active", false) ? 1 : 0;
        slot.channel = LowByte(ini.ReadInteger(section, "Channel", 0));
        slot.data1 = LowByte(ini.ReadInteger(section, "Par1", 0));
        slot.data2 = LowByte(ini.ReadInteger(section, "Par2", 0));
        slot.kind = LowByte(ini.ReadInteger(section, "Message", 0));
        slot.release = ReleaseValue(ini, section);
        loaded.Set(n, slot);
    }
    return loaded;
}

void SavePreset(const std::string& path, const AssignmentMap& assignments, const FileOps& files) {
    IniFile ini(path, files);
    for (std::size_t n = 0; n < kAssignmentCount; ++n) {
        const std::string section = SectionName(n);
        const Assignment& slot = assignments.At(n);
        ini.WriteBool(section, "Active", slot.active != 0);
        ini.WriteInteger(section, "Channel", slot.channel);
        ini.WriteInteger(section, "Par1", slot.data1);
        ini.WriteInteger(section, "Par2", slot.data2);
        ini.WriteInteger(section, "Message", slot.kind);
        // The key must be removed, not just skipped: UpdateFile keeps what it was not told to
        // change, and a release value from an earlier save would come back at the next load.
        if (slot.release)
            ini.WriteInteger(section, kReleaseKey, *slot.release);
        else
            ini.Remove(section, kReleaseKey);
    }
    ini.UpdateFile();
}

std::string PresetCaption(const std::string& presetPath) {
    const std::size_t slash = presetPath.rfind('/');
    std::string base = slash == std::string::npos ? presetPath : presetPath.substr(slash + 1);
    // Only the last dot counts: "/a/my.set.qv" gives "my.set".
    if (const std::size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    return std::string(AppName) + std::string(AppVersion) + " (" + base + ")";
}

} // namespace quorvane
