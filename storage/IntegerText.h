#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

// The integer text of INI values. Leading spaces (code 32 only) are skipped; then exactly one of
//   [+|-]digits                      decimal, within -2147483648..2147483647
//   ($|x|X|0x|0X)hexdigits           hexadecimal up to 0xFFFFFFFF, taken as two's complement
// with nothing after it. Leading zeros are fine. Anything else (empty, a lone sign or marker,
// a sign before a marker, trailing characters, out of range) gives nullopt.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

} // namespace quorvane
