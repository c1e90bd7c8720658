/*
 * Settles which MIDI output start-up opens: the name asked for is resolved first, then matched
 * against the listing, with the configured number as fallback.
 */
#include "core/OutputChoice.h"

#include <algorithm>

namespace quorvane {

std::optional<std::string> AskedOutputName(const OutputRequest& request) {
    // An empty command-line name still hides the settings' name, so the number decides.
    const std::optional<std::string>& name =
        request.commandLineName ? request.commandLineName : request.settingsName;
    if (!name || name->empty())
        return std::nullopt;
    return name;
}

OutputChoice ChooseOutput(const OutputRequest& request, const std::vector<std::string>& devices,
                          std::optional<std::string_view> ownPort) {
    OutputChoice choice{request.number, AskedOutputName(request), 0};
    if (!choice.awaited)
        return choice;
    // Refers into choice.awaited, so it must not be read after the reset below.
    const std::string& name = *choice.awaited;
    std::optional<std::int16_t> first;
    if (ownPort && *ownPort == name) {
        first = -1;
        ++choice.named;
    }
    // Device numbers are 16-bit: an output past the last number cannot be chosen by it either.
    const std::size_t count = std::min<std::size_t>(devices.size(), INT16_MAX + std::size_t{1});
    // Runs on past the first match to count duplicates: own port "A" with devices {"A", "A"} gives
    // device -1 and named 3.
    for (std::size_t i = 0; i < count; ++i) {
        if (devices[i] != name)
            continue;
        if (!first)
            first = static_cast<std::int16_t>(i);
        ++choice.named;
    }
    if (first) {
        choice.device = *first;
        choice.awaited.reset();
    }
    return choice;
}

} // namespace quorvane
