/*
 * Carries button assignments between an AssignmentMap and an INI file with one section per slot.
 * LoadPreset fills an Assignment from each section and hands it to the map; SavePreset walks the
 * slots the other way, staging writes and removals on one IniFile that reach the disk together at
 * the end. Loading puts defaults where text is unusable, while a failed save throws.
 */
#include "storage/Preset.h"

#include "core/AppInfo.h"
#include "storage/IniFile.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace quorvane {

namespace {

constexpr std::string_view kReleaseKey = "Release";
constexpr std::string_view kToggleKey = "Toggle";
constexpr std::string_view kHoldKey = "Hold";
constexpr std::string_view kStepKey = "Step";
// Read where a key is missing or no number: outside the range of every key.
constexpr std::int32_t kAbsent = std::numeric_limits<std::int32_t>::min();

// Sections count from 0 but "Hold" counts buttons from 1, so button 1 is "Button0".
std::string SectionName(std::size_t slot) {
    return "Button" + std::to_string(slot);
}

// Goes through unsigned so that negative numbers wrap in a defined way: -1 gives 255, and 300
// gives 44.
std::uint8_t LowByte(std::int32_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

// A release value is taken whole or not at all: a number outside 0-127, or no number, is none.
std::optional<std::uint8_t> ReleaseValue(const IniFile& ini, const std::string& section) {
    // The default lies outside the accepted range, so a missing key ends as none while a stored 0
    // stays a real release value.
    const std::int32_t value = ini.ReadInteger(section, kReleaseKey, -1);
    if (value < 0 || value > kMaxReleaseValue)
        return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// "Hold": another button's number, 1 to 15; the slot it names.
std::optional<std::uint8_t> HoldSlot(const IniFile& ini, const std::string& section,
                                     std::size_t slot) {
    // In "Button0" a stored 4 gives slot 3, while a stored 1 names the button itself and is
    // dropped. The range test comes first because kAbsent - 1 would overflow.
    const std::int32_t button = ini.ReadInteger(section, kHoldKey, kAbsent);
    if (button < 1 || button > static_cast<std::int32_t>(kAssignmentCount) ||
        static_cast<std::size_t>(button - 1) == slot)
        return std::nullopt;
    return static_cast<std::uint8_t>(button - 1);
}

PresetStep StepOf(const IniFile& ini, const std::string& section) {
    // SavePreset stores the enumerator's own number, so Next must stay 1 and Previous -1 for a
    // saved step to load again.
    switch (ini.ReadInteger(section, kStepKey, kAbsent)) {
    case 1:
        return PresetStep::Next;
    case -1:
        return PresetStep::Previous;
    default:
        return PresetStep::None;
    }
}

// Writes the key with the value, or removes every entry of it where there is none.
void WriteOrRemove(IniFile& ini, const std::string& section, std::string_view key,
                   std::optional<std::int32_t> value) {
    // Tests for presence, not for zero: a release value of 0 is written. Removal matters because
    // the update keeps keys it was not told about, and an old "Hold" would return on the next
    // load.
    if (value)
        ini.WriteInteger(section, key, *value);
    else
        ini.Remove(section, key);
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
        // Exactly 1 counts here, while "Active" takes any number but 0.
        slot.toggle = ini.ReadInteger(section, kToggleKey, kAbsent) == 1;
        slot.hold = HoldSlot(ini, section, n);
        // A step on an active slot is none: the map keeps none there.
        slot.step = StepOf(ini, section);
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
        WriteOrRemove(ini, section, kReleaseKey, slot.release);
        WriteOrRemove(ini, section, kToggleKey,
                      slot.toggle ? std::optional<std::int32_t>(1) : std::nullopt);
        // Reverses HoldSlot: slot 3 is stored as 4.
        WriteOrRemove(ini, section, kHoldKey,
                      slot.hold ? std::optional<std::int32_t>(*slot.hold + 1) : std::nullopt);
        WriteOrRemove(ini, section, kStepKey,
                      slot.step != PresetStep::None
                          ? std::optional<std::int32_t>(static_cast<std::int32_t>(slot.step))
                          : std::nullopt);
    }
    ini.UpdateFile();
}

std::string PresetName(const std::string& presetPath) {
    const std::size_t slash = presetPath.rfind('/');
    std::string base = slash == std::string::npos ? presetPath : presetPath.substr(slash + 1);
    // The directory is already cut off, so a dot in a folder name does not count: "/a.b/song"
    // gives "song".
    if (const std::size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    return base;
}

std::string PresetCaption(const std::string& presetPath) {
    return std::string(AppName) + std::string(AppVersion) + " (" + PresetName(presetPath) + ")";
}

} // namespace quorvane
