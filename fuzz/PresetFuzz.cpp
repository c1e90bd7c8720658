// Any file as a preset: the load gives a consistent map, and saving over the file and loading
// it again gives the same map.
#include "FuzzCheck.h"
#include "FuzzTempDir.h"
#include "core/ButtonMap.h"
#include "core/MidiMessage.h"
#include "storage/IniFile.h"
#include "storage/Preset.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzDir() + "input.qv";
    WriteInput(path, reinterpret_cast<const char*>(data), size);

    quorvane::LoadPreset(path);
    for (const quorvane::ButtonSlot& slot : quorvane::ButtonMap) {
        FUZZ_CHECK(slot.Active <= 1);
        FUZZ_CHECK(slot.Status ==
                   static_cast<std::uint8_t>(quorvane::StatusBase(slot.Message) + slot.Channel));
    }
    const auto loaded = quorvane::ButtonMap;
    try {
        quorvane::SavePreset(path);
    } catch (const quorvane::IniWriteError&) {
        FUZZ_CHECK(!"saving over a small regular file failed");
    }
    quorvane::ResetButtonMap();
    quorvane::LoadPreset(path);
    for (std::size_t n = 0; n < quorvane::kButtonCount; ++n) {
        const quorvane::ButtonSlot& a = loaded[n];
        const quorvane::ButtonSlot& b = quorvane::ButtonMap[n];
        FUZZ_CHECK(a.Active == b.Active && a.Channel == b.Channel && a.Message == b.Message &&
                   a.Par1 == b.Par1 && a.Par2 == b.Par2 && a.Status == b.Status);
    }
    return 0;
}
