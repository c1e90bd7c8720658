#pragma once

#include "storage/FileCause.h"

#include <stdexcept>
#include <string>

namespace quorvane {

// The one failure of the INI layer: a write to the file at path could not be done, for the
// cause given. It carries facts only; ui/ words it for the user.
class IniWriteError : public std::runtime_error {
public:
    IniWriteError(std::string path, FileCause cause);

    // The file as the caller named it (a link, not its target).
    const std::string& Path() const { return path_; }
    const FileCause& Cause() const { return cause_; }

private:
    std::string path_;
    FileCause cause_;
};

} // namespace quorvane
