#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// A count and its noun in words that agree: "1 MIDI message", "2 MIDI messages", "0 MIDI
// messages".
inline std::string CountText(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

} // namespace quorvane
