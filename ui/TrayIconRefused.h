#pragma once

#include <stdexcept>

namespace quorvane {

// The desktop has no notification area to take the icon; the error box words it
// (TrayIconRefusedText).
class TrayIconRefused : public std::runtime_error {
public:
    TrayIconRefused() : std::runtime_error("the desktop has no notification area") {}
};

} // namespace quorvane
