#pragma once

#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace quorvane {

// The system calls through which INI files are read and replaced and the settings directory is
// made, handed to every load and save. The program uses the POSIX calls (SystemFileOps); a test
// puts a stand-in in place of one to show what a save does when the disk lets it down, or what
// it asks of the disk.
struct FileOps {
    std::function<int(const char* path, int flags, mode_t mode)> Open;
    std::function<ssize_t(int fd, void* buffer, std::size_t size)> Read;
    std::function<ssize_t(int fd, const void* buffer, std::size_t size)> Write;
    std::function<int(int fd)> Fsync;
    std::function<int(const char* from, const char* to)> Rename;
    std::function<int(const char* path, mode_t mode)> Mkdir;
};

// The plain system calls.
FileOps SystemFileOps();

} // namespace quorvane
