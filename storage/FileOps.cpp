#include "storage/FileOps.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

FileOps SystemFileOps() {
    return FileOps{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
        [](int fd, const void* buffer, std::size_t size) { return ::write(fd, buffer, size); },
        [](int fd) { return ::fsync(fd); },
        [](const char* from, const char* to) { return std::rename(from, to); },
        [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
    };
}

} // namespace quorvane
