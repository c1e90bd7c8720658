#pragma once

#include <string_view>

namespace quorvane {

// Names the settings section, the caption, the application title and the About box.
inline constexpr std::string_view AppName = "Quorvane";
inline constexpr std::string_view AppVersion = "v1.1a";

} // namespace quorvane
