#include "storage/IniWriteError.h"

namespace quorvane {

// what() is for a developer who meets the error uncaught; the user's text is ui/'s.
IniWriteError::IniWriteError(std::string path, FileCause cause)
    : std::runtime_error("IniWriteError: " + path), path_(std::move(path)), cause_(cause) {}

} // namespace quorvane
