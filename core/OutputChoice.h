#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// What a run asks of its MIDI output at start-up: the settings' device number and name, and the
// name the command line gives, which wins over both.
struct OutputRequest {
    std::int16_t number = 0;                    // "midi_device"
    std::optional<std::string> settingsName;    // "midi_device_name"
    std::optional<std::string> commandLineName; // --device
};

// The device the start-up opens, and the name it waits for where no device has it yet.
struct OutputChoice {
    std::int16_t device = 0;
    // The name asked for, when no listed output has it: the output goes to the device of that
    // name once one appears (a synthesizer started later).
    std::optional<std::string> awaited;
    // How many listed outputs have the name asked for; the first of them is opened.
    std::size_t named = 0;
};

// The name asked for: --device over "midi_device_name"; an empty one asks for nothing.
std::optional<std::string> AskedOutputName(const OutputRequest& request);

// Chooses among the outputs as the device listing shows them: `ownPort`, where it is listed, is
// device -1, and devices[i] is device i. With a name asked for, the first output of that name
// whatever its number; without one, or when none has it, the number.
OutputChoice ChooseOutput(const OutputRequest& request, const std::vector<std::string>& devices,
                          std::optional<std::string_view> ownPort);

} // namespace quorvane
