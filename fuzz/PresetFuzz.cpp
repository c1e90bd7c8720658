// Any file as a preset: the load gives a consistent map, and saving over the file and loading
// it again gives the same map.
#include "FuzzCheck.h"
#include "FuzzTempDir.h"
#include "core/AssignmentMap.h"
#include "storage/IniFile.h"
#include "storage/Preset.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = FuzzDir() + "input.qv";
    WriteInput(path, reinterpret_cast<const char*>(data), size);

    const quorvane::AssignmentMap loaded = quorvane::LoadPreset(path, FuzzFileOps());
    // The status byte of each kind on channel 0; a kind above 4 has none.
    constexpr std::uint8_t kStatusBase[] = {0x80, 0x90, 0xB0, 0xA0, 0xC0};
    for (std::size_t n = 0; n < quorvane::kAssignmentCount; ++n) {
        const quorvane::Assignment& slot = loaded.At(n);
        FUZZ_CHECK(slot.active <= 1);
        FUZZ_CHECK(!slot.release || *slot.release <= 127);
        const std::uint8_t base = slot.kind < 5 ? kStatusBase[slot.kind] : 0x00;
        FUZZ_CHECK(loaded.Status(n) == static_cast<std::uint8_t>(base + slot.channel));
    }
    try {
        quorvane::SavePreset(path, loaded, FuzzFileOps());
    } catch (const quorvane::IniWriteError&) {
        // Only a UTF-16 file with half a unit at its end cannot be written back whole; it stays.
        FUZZ_CHECK(IsUtf16(data, size) && size % 2 == 1);
        FUZZ_CHECK(ReadOutput(path) == std::string(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    FUZZ_CHECK(quorvane::LoadPreset(path, FuzzFileOps()) == loaded);
    return 0;
}
