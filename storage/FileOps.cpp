/*
 * Binds each file operation to the system: the lambdas forward their arguments and leave result
 * and errno untouched, while path resolving and directory listing need helpers that turn C-owned
 * memory into strings under the same -1 and errno convention.
 */
#include "storage/FileOps.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace quorvane {
namespace {

// Given a null buffer, realpath allocates its result, so it is freed here once copied; on failure
// resolved keeps its old value.
int ResolvePath(const char* path, std::string& resolved) {
    char* found = ::realpath(path, nullptr);
    if (!found)
        return -1;
    resolved = found;
    std::free(found);
    return 0;
}

// If opendir fails, names is untouched; if reading fails midway, it holds the entries read so far
// despite the -1.
int ListNames(const char* dir, std::vector<std::string>& names) {
    DIR* listing = ::opendir(dir);
    if (!listing)
        return -1;
    names.clear();
    for (;;) {
        // readdir returns null both at the end and on error, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    // Saved because closedir may overwrite the errno that callers check.
    const int error = errno;
    ::closedir(listing);
    errno = error;
    return error == 0 ? 0 : -1;
}

} // namespace

// Open can always pass mode, as the system ignores it unless flags hold O_CREAT or O_TMPFILE.
FileOps SystemFileOps() {
    return FileOps{
        .Open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        .Read = [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
        .Write = [](int fd, const void* buffer,
                    std::size_t size) { return ::write(fd, buffer, size); },
        .Fsync = [](int fd) { return ::fsync(fd); },
        .Fstat = [](int fd, struct stat* status) { return ::fstat(fd, status); },
        .Fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
        .Dup = [](int fd) { return ::dup(fd); },
        .Close = [](int fd) { return ::close(fd); },
        .Rename = [](const char* from, const char* to) { return std::rename(from, to); },
        .Linkat = [](int fromDir, const char* from, int toDir, const char* to,
                     int flags) { return ::linkat(fromDir, from, toDir, to, flags); },
        .Unlink = [](const char* path) { return ::unlink(path); },
        .Mkdir = [](const char* path, mode_t mode) { return ::mkdir(path, mode); },
        .Stat = [](const char* path, struct stat* status) { return ::stat(path, status); },
        .Lstat = [](const char* path, struct stat* status) { return ::lstat(path, status); },
        .Access = [](const char* path, int mode) { return ::access(path, mode); },
        .Realpath = ResolvePath,
        .ListDirectory = ListNames,
        .Kill = [](pid_t pid, int signal) { return ::kill(pid, signal); },
        .Report = {},
    };
}

} // namespace quorvane
