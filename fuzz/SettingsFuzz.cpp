// Any file as the settings: loading never fails, and what a run writes back loads as the same
// settings (the hand-written polling period included).
#include "FuzzCheck.h"
#include "FuzzTempDir.h"
#include "storage/IniFile.h"
#include "storage/Settings.h"

#include <cstdint>

namespace {
constexpr quorvane::CapturePeriod kSampled(quorvane::CaptureKind::Sampled);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const quorvane::SettingsLocation where{FuzzDir()};
    WriteInput(where.IniPath(), reinterpret_cast<const char*>(data), size);

    const quorvane::Settings first = quorvane::LoadSettings(where, FuzzFileOps(), kSampled);
    try {
        quorvane::SaveSettings(where, FuzzFileOps(), first.midiDevice, first.presetPath, first.left,
                               first.top);
    } catch (const quorvane::IniWriteError&) {
        // Only a UTF-16 file is refused: when its last byte is half a unit, or when the path was
        // cut at its length limit, which may split a character UTF-16 then cannot hold. (A CR
        // ends a line, so no value read holds one.) The file stays as it was.
        FUZZ_CHECK(IsUtf16(data, size) &&
                   (size % 2 == 1 || first.presetPath.size() == quorvane::kIniMaxValueLength));
        FUZZ_CHECK(ReadOutput(where.IniPath()) ==
                   std::string(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    const quorvane::Settings second = quorvane::LoadSettings(where, FuzzFileOps(), kSampled);
    FUZZ_CHECK(second.midiDevice == first.midiDevice);
    FUZZ_CHECK(second.presetPath == first.presetPath);
    FUZZ_CHECK(second.left == first.left);
    FUZZ_CHECK(second.top == first.top);
    FUZZ_CHECK(second.pollingPeriodMs == first.pollingPeriodMs);
    return 0;
}
