#pragma once

#include <string_view>

namespace quorvane {

// Why a file could not be read, or a save was refused or failed.
enum class FileProblem {
    SystemCall,         // a call of the save failed: call names it, error holds its errno
    Unreadable,         // the file exists but could not be read (call and error say how)
    NotRegularFile,     // a directory, a FIFO or a device stands at the path
    TooLarge,           // over kIniMaxFileSize, before or after the change
    ReadOnly,           // the user may not write the file (access, W_OK; error says why)
    TextNotStorable,    // a name or value that would not read back (see IniDocument::Storable)
    EncodingCannotHold, // the file's encoding cannot carry the text, or it ends in half a unit
    NoPath,             // no file was named
    NoFreeName,         // every name for the temporary file was taken
};

// The facts of one failure; error and call are set where a system call gave the failure.
struct FileCause {
    FileCause() = default;
    FileCause(FileProblem why, int errorNumber = 0, std::string_view callName = {})
        : problem(why), error(errorNumber), call(callName) {}

    FileProblem problem = FileProblem::SystemCall;
    int error = 0;         // its errno, 0 when none
    std::string_view call; // the call's name ("open", "rename"...), empty when none

    bool operator==(const FileCause&) const = default;
};

} // namespace quorvane
