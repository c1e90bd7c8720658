#include "storage/Preset.h"

#include "core/AppInfo.h"
#include "core/ButtonMap.h"
#include "storage/IniFile.h"

#include <cstdint>

namespace quorvane {

std::string PresetPath;
std::function<void()> OnPresetLoaded;
std::function<void(const std::string& caption)> OnCaption;

namespace {

std::string SectionName(std::size_t slot) {
    return "Button" + std::to_string(slot);
}

std::uint8_t LowByte(std::int32_t value) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}

} // namespace

void LoadPreset(const std::string& path) {
    const IniFile ini(path);
    ButtonTable loaded{};
    for (std::size_t n = 0; n < kButtonCount; ++n) {
        const std::string section = SectionName(n);
        ButtonSlot& slot = loaded[n];
        slot.Active = ini.ReadBool(section, "Active", false) ? 1 : 0;
        slot.Channel = LowByte(ini.ReadInteger(section, "Channel", 0));
        slot.Par1 = LowByte(ini.ReadInteger(section, "Par1", 0));
        slot.Par2 = LowByte(ini.ReadInteger(section, "Par2", 0));
        slot.Message = LowByte(ini.ReadInteger(section, "Message", 0));
    }
    // The whole map changes at once, so nothing meets a half-loaded preset.
    ButtonMap = loaded;
    for (std::size_t n = 0; n < kButtonCount; ++n)
        UpdateStatusByte(static_cast<std::uint8_t>(n));
    if (OnPresetLoaded)
        OnPresetLoaded();
}

void SavePreset(const std::string& path) {
    IniFile ini(path);
    for (std::size_t n = 0; n < kButtonCount; ++n) {
        const std::string section = SectionName(n);
        const ButtonSlot& slot = ButtonMap[n];
        ini.WriteBool(section, "Active", slot.Active != 0);
        ini.WriteInteger(section, "Channel", slot.Channel);
        ini.WriteInteger(section, "Par1", slot.Par1);
        ini.WriteInteger(section, "Par2", slot.Par2);
        ini.WriteInteger(section, "Message", slot.Message);
    }
    ini.UpdateFile();
}

std::string ComposeCaption(const std::string& presetPath) {
    const std::size_t slash = presetPath.rfind('/');
    std::string base = slash == std::string::npos ? presetPath : presetPath.substr(slash + 1);
    if (const std::size_t dot = base.rfind('.'); dot != std::string::npos)
        base.erase(dot);
    return std::string(AppName) + std::string(AppVersion) + " (" + base + ")";
}

void UpdateCaption() {
    if (OnCaption)
        OnCaption(ComposeCaption(PresetPath));
}

} // namespace quorvane
