#pragma once

#include "storage/FileCause.h"

#include <cstddef>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace quorvane {

// What the storage layer tells of its dealings with the disk, for a developer's trail; the
// user is told only of a failed save, by the IniWriteError it throws.
struct FileEvent {
    enum class Kind {
        ReadFailed,      // a file that is there could not be read, so it read as empty
        SaveFailed,      // a save was refused or failed; the file is as it was
        LeftoverRemoved, // the sweep removed what a killed save left
        LeftoverKept,    // the sweep could not remove it (cause says why)
        ListFailed,      // a folder that is there could not be listed, so it held nothing
    };
    Kind kind;
    std::string path;
    FileCause cause; // for every kind but LeftoverRemoved
};

// Every call through which storage reaches the file system (and asks whether the process of a
// leftover lives), handed to every load and save. The program uses the system's
// (SystemFileOps); a test puts a stand-in in place of one to drive a failure path, or to see
// what the code asks of the disk.
//
// Contract: each call does what the POSIX call of its name does, and fails as it does: it
// returns -1 and sets errno as the system would. The code branches on errno, so a stand-in
// that fails must set it: Open's ENOENT (a missing file reads as empty; any other error is a
// file that cannot be read), Open's EOPNOTSUPP, EISDIR and EINVAL for O_TMPFILE (no anonymous
// files: a named temporary file instead), EEXIST of Open with O_EXCL and of Linkat (the name is
// taken: the next one is tried), EINTR of Read and Write (tried again), Kill's ESRCH (the
// process is gone), Access's ENOENT, Mkdir's EEXIST, and ListDirectory's ENOENT (no such
// folder: nothing in it, and nothing to tell; any other error is a folder that cannot be
// listed). A stand-in that succeeds returns what
// the call would (a descriptor, a byte count no larger than asked). Descriptors are the
// system's, so a stand-in for one call works beside the real others.
struct FileOps {
    std::function<int(const char* path, int flags, mode_t mode)> Open;
    std::function<ssize_t(int fd, void* buffer, std::size_t size)> Read;
    std::function<ssize_t(int fd, const void* buffer, std::size_t size)> Write;
    std::function<int(int fd)> Fsync;
    std::function<int(int fd, struct stat* status)> Fstat;
    std::function<int(int fd, mode_t mode)> Fchmod;
    std::function<int(int fd)> Dup;
    std::function<int(int fd)> Close;
    std::function<int(const char* from, const char* to)> Rename;
    std::function<int(int fromDir, const char* from, int toDir, const char* to, int flags)> Linkat;
    std::function<int(const char* path)> Unlink;
    std::function<int(const char* path, mode_t mode)> Mkdir;
    std::function<int(const char* path, struct stat* status)> Stat;
    std::function<int(const char* path, struct stat* status)> Lstat;
    std::function<int(const char* path, int mode)> Access;
    // realpath(3): the absolute path without links or dot segments, into resolved.
    std::function<int(const char* path, std::string& resolved)> Realpath;
    // opendir(3), readdir(3) and closedir(3): the directory's entry names into names, "." and
    // ".." left out, in the directory's own order. Fails as opendir or readdir does (-1 and
    // errno: ENOENT, ENOTDIR, EACCES...); names then means nothing.
    std::function<int(const char* dir, std::vector<std::string>& names)> ListDirectory;
    std::function<int(pid_t pid, int signal)> Kill;
    // Where the events go; empty: nowhere.
    std::function<void(const FileEvent& event)> Report;

    void Tell(const FileEvent& event) const {
        if (Report)
            Report(event);
    }
};

// The plain system calls; no Report.
FileOps SystemFileOps();

} // namespace quorvane
