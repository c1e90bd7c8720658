// Any file as the settings: loading never fails, and what a run writes back loads as the same
// settings (the hand-written polling period included).
#include "FuzzCheck.h"
#include "FuzzTempDir.h"
#include "storage/IniFile.h"
#include "storage/Settings.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quorvane::SettingsLocation where{FuzzDir()};
    WriteInput(where.IniPath(), reinterpret_cast<const char*>(data), size);

    const quorvane::Settings first = quorvane::LoadSettings(where, 10);
    try {
        quorvane::SaveSettings(where, first.MidiDevice, first.PresetPath, first.Left, first.Top);
    } catch (const quorvane::IniWriteError&) {
        // A CR inside a value can be read from a file but is refused for writing.
        FUZZ_CHECK(first.PresetPath.find('\r') != std::string::npos);
        return 0;
    }
    const quorvane::Settings second = quorvane::LoadSettings(where, 10);
    FUZZ_CHECK(second.MidiDevice == first.MidiDevice);
    FUZZ_CHECK(second.PresetPath == first.PresetPath);
    FUZZ_CHECK(second.Left == first.Left);
    FUZZ_CHECK(second.Top == first.Top);
    FUZZ_CHECK(second.JoyPeriod == first.JoyPeriod);
    return 0;
}
