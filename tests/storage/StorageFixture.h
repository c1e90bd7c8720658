#pragma once

#include "core/AssignmentMap.h"
#include "storage/FileOps.h"
#include "storage/Preset.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A fresh directory per test, removed afterwards (with any filesystem a test mounted on it).
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/qv-storage-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern + "/";
    }
    ~TempDir() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        namespace fs = std::filesystem;
        std::error_code ignored;
        // A test may have taken the owner's rights away; give them back so removal works.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

    // Mounts a small tmpfs here; false where the test may not mount (not root, no CAP_SYS_ADMIN).
    bool MountTmpfs(const std::string& size) {
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
        return mounted_;
    }
    bool RemountReadOnly() {
        return mounted_ &&
               ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    // Every entry, hidden ones included, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path_.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
    bool mounted_ = false;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The bytes of UTF-16 text in either byte order; a byte-order mark is the text's own u"\uFEFF".
inline std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

inline bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A fresh directory, an empty map and the plain system calls per test; a test may put a
// stand-in in place of one of the calls.
class StorageTest : public ::testing::Test {
protected:
    void Load(const std::string& path) { map = quorvane::LoadPreset(path, files); }
    void Save(const std::string& path) { quorvane::SavePreset(path, map, files); }
    // From here on the events the calls tell go to events.
    void RecordEvents() {
        files.Report = [this](const quorvane::FileEvent& event) { events.push_back(event); };
    }

    TempDir dir;
    quorvane::FileOps files = quorvane::SystemFileOps();
    quorvane::AssignmentMap map;
    std::vector<quorvane::FileEvent> events;
};

// How a test prints a cause.
namespace quorvane {
inline void PrintTo(const FileCause& cause, std::ostream* out) {
    *out << "{problem " << static_cast<int>(cause.problem) << ", errno " << cause.error << ", "
         << (cause.call.empty() ? "no call" : cause.call) << "}";
}
} // namespace quorvane
