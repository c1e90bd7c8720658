#pragma once

#include "storage/FileOps.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// The file calls the targets load and save with: the system's, with flushing to disk switched
// off, as it costs milliseconds per input and proves nothing here.
inline const quorvane::FileOps& FuzzFileOps() {
    static const quorvane::FileOps files = [] {
        quorvane::FileOps ops = quorvane::SystemFileOps();
        ops.Fsync = [](int) { return 0; };
        return ops;
    }();
    return files;
}

// One directory per fuzzing process for the files an input is written to.
inline const std::string& FuzzDir() {
    // Never destroyed, so the exit handler below can still use it.
    static const std::string* const dir = [] {
        // Memory-backed where possible: a disk filesystem may flush on every rename over a file.
        const char* base = std::getenv("TMPDIR");
        const bool shm = ::access("/dev/shm", W_OK) == 0;
        std::string pattern = std::string(base && base[0] ? base
                                          : shm           ? "/dev/shm"
                                                          : "/tmp") +
                              "/qv-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return new std::string(pattern + "/");
    }();
    static const bool cleanup = std::atexit([] {
                                    std::error_code ignored;
                                    std::filesystem::remove_all(FuzzDir(), ignored);
                                }) == 0;
    (void)cleanup;
    return *dir;
}

inline void WriteInput(const std::string& path, const char* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}

inline std::string ReadOutput(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        std::abort();
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

// Whether an input starts with a UTF-16 byte-order mark, of either byte order.
inline bool IsUtf16(const std::uint8_t* data, std::size_t size) {
    return size >= 2 &&
           ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
}
