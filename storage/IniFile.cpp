#include "storage/IniFile.h"

#include "storage/FileOps.h"
#include "storage/IntegerText.h"
#include "storage/TextEncoding.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {
namespace {

enum class FileState { Read, Missing, Failed };

struct FileContent {
    FileState state = FileState::Missing;
    std::string text;
    mode_t mode = 0;
};

// The whole file, if it is a regular file of at most kIniMaxFileSize bytes that can be read.
// O_NONBLOCK keeps a FIFO put in the file's place from blocking the open.
FileContent ReadWholeFile(const std::string& path, const FileOps& files) {
    FileContent content;
    const int fd = files.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
        content.state = errno == ENOENT ? FileState::Missing : FileState::Failed;
        return content;
    }
    content.state = FileState::Failed;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) <= kIniMaxFileSize) {
        content.mode = status.st_mode;
        content.text.reserve(static_cast<std::size_t>(status.st_size));
        char buffer[65536];
        for (;;) {
            const ssize_t got = files.Read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            if (got == 0) {
                content.state = FileState::Read;
                break;
            }
            // The file may have grown since fstat.
            if (content.text.size() + static_cast<std::size_t>(got) > kIniMaxFileSize)
                break;
            content.text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (content.state != FileState::Read)
        content.text.clear();
    return content;
}

bool WriteAll(int fd, const std::string& text, const FileOps& files) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = files.Write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The time part of a temporary name is the clock modulo this.
constexpr unsigned long long kSuffixTimeModulus = 1000000007ULL;

// PID-ATTEMPT-TIME: the process id lets a later save tell a killed save's leftover from the
// file of a save still running; the time keeps two saves of one process apart.
std::string UniqueSuffix(int attempt) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(::getpid()) + '-' + std::to_string(attempt + 1) + '-' +
           std::to_string(static_cast<unsigned long long>(now) % kSuffixTimeModulus);
}

// The decimal number text starts with, up to the separator (or to the end when separator is
// '\0'), written as std::to_string writes it; the text after the separator is left in text.
std::optional<unsigned long long> TakeNumber(std::string_view& text, char separator) {
    const std::size_t end = separator ? text.find(separator) : text.size();
    if (end == std::string_view::npos || end == 0 || (end > 1 && text.front() == '0'))
        return std::nullopt;
    unsigned long long value = 0;
    const auto [stop, error] = std::from_chars(text.data(), text.data() + end, value);
    if (error != std::errc() || stop != text.data() + end)
        return std::nullopt;
    text.remove_prefix(separator ? end + 1 : end);
    return value;
}

// The process id in a name of exactly the form a save gives its temporary file,
// head + UniqueSuffix + ".tmp"; nullopt for any other name, which may be a user's own file.
std::optional<pid_t> TemporaryFileOwner(std::string_view name, std::string_view head) {
    constexpr std::string_view tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || !name.starts_with(head) ||
        !name.ends_with(tail))
        return std::nullopt;
    std::string_view suffix = name.substr(head.size(), name.size() - head.size() - tail.size());
    const auto pid = TakeNumber(suffix, '-');
    const auto attempt = TakeNumber(suffix, '-');
    const auto time = TakeNumber(suffix, '\0');
    if (!pid || !attempt || !time || *pid < 1 || *pid > std::numeric_limits<pid_t>::max() ||
        *attempt < 1 || *attempt > static_cast<unsigned>(kIniTempNameAttempts) ||
        *time >= kSuffixTimeModulus)
        return std::nullopt;
    return static_cast<pid_t>(*pid);
}

// Fills fd with text, its permission bits first, flushes it to the disk and closes it.
bool FillAndFlush(int fd, const std::string& text, const mode_t* oldMode, const FileOps& files) {
    const bool ok = (!oldMode || ::fchmod(fd, *oldMode & 07777) == 0) &&
                    WriteAll(fd, text, files) && files.Fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Removes the temporary files that saves of NAME left when they were killed before their
// rename: names of exactly the form ".NAME.PID-ATTEMPT-TIME.tmp" whose process is gone.
void RemoveLeftovers(const std::string& dir, const std::string& name) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing)
        return;
    const std::string head = '.' + name + '.';
    while (const dirent* entry = ::readdir(listing)) {
        const auto owner = TemporaryFileOwner(entry->d_name, head);
        if (owner && ::kill(*owner, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

// Replaces target by text: the new content is written and flushed in full before it takes the
// target's name by a rename, and the directory is flushed. Where the filesystem offers
// anonymous files the content has no name at all until it is complete, so a save killed
// half-way leaves nothing behind; otherwise a named temporary file is used, and the next save
// removes one that a killed save left. The replacement keeps the old file's permission bits.
bool ReplaceFile(const std::string& target, const std::string& text, const mode_t* oldMode,
                 const FileOps& files) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string prefix =
        (slash == std::string::npos ? std::string() : dir) + '.' + name + '.';
    RemoveLeftovers(dir, name);

    std::string temp;
    bool named = false;
    const int anonymous = files.Open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (anonymous >= 0) {
        // A second descriptor is filled and closed (close reports late write errors); the
        // first one stays open to name the file.
        if (!FillAndFlush(::dup(anonymous), text, oldMode, files)) {
            ::close(anonymous);
            return false;
        }
        // Give the finished content a name of its own, then move it over the target.
        const std::string self = "/proc/self/fd/" + std::to_string(anonymous);
        for (int attempt = 0; attempt < kIniTempNameAttempts && !named; ++attempt) {
            temp = prefix + UniqueSuffix(attempt) + ".tmp";
            named =
                ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0;
            if (!named && errno != EEXIST)
                break;
        }
        ::close(anonymous);
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return false; // the directory cannot take a new file
    }
    // No anonymous files here (or no /proc to name one): a named temporary file.
    for (int attempt = 0; attempt < kIniTempNameAttempts && !named; ++attempt) {
        temp = prefix + UniqueSuffix(attempt) + ".tmp";
        const int fd = files.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return false;
        if (!FillAndFlush(fd, text, oldMode, files)) {
            ::unlink(temp.c_str());
            return false;
        }
        named = true;
    }
    if (!named)
        return false;
    if (files.Rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The new file is in place; a failed flush of the directory entry cannot undo that.
    const int dirFd = files.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirFd >= 0) {
        files.Fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

IniWriteError::IniWriteError(const std::string& path)
    : std::runtime_error("Unable to write to " + path) {}

IniFile::IniFile(std::string path, const FileOps& files) : path_(std::move(path)), files_(files) {}

const IniDocument& IniFile::Document() const {
    if (!document_)
        document_.emplace(DecodeFileText(ReadWholeFile(path_, files_).text).text);
    for (; applied_ < staged_.size(); ++applied_)
        document_->Set(staged_[applied_].section, staged_[applied_].key, staged_[applied_].value);
    return *document_;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    const auto value = Document().Find(section, key);
    return std::string(value ? value->substr(0, kIniMaxValueLength) : def);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t def) const {
    return ParseIniInteger(ReadString(section, key, "")).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!IniDocument::Storable(section, key, value))
        throw IniWriteError(path_);
    staged_.push_back({std::string(section), std::string(key), std::string(value)});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::UpdateFile() {
    if (staged_.empty())
        return;
    if (path_.empty())
        throw IniWriteError(path_);

    std::string target = path_;
    struct stat entry {};
    if (::lstat(path_.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        char* resolved = ::realpath(path_.c_str(), nullptr);
        if (!resolved)
            throw IniWriteError(path_);
        target = resolved;
        std::free(resolved);
    }

    // Unlike a read, a file that exists but cannot be read must not be replaced: what it
    // holds besides our entries would be lost.
    FileContent old = ReadWholeFile(target, files_);
    if (old.state == FileState::Failed)
        throw IniWriteError(path_);
    // The file is written back in the encoding it has; text that encoding cannot carry is
    // refused, as two encodings in one file would spoil it for every reader.
    DecodedText decoded = DecodeFileText(std::move(old.text));
    if (!decoded.complete)
        throw IniWriteError(path_);
    IniDocument updated(std::move(decoded.text));
    for (const StagedWrite& write : staged_)
        updated.Set(write.section, write.key, write.value);
    const std::optional<std::string> bytes = EncodeFileText(decoded.encoding, updated.Text());
    if (!bytes || bytes->size() > kIniMaxFileSize)
        throw IniWriteError(path_);
    if (!ReplaceFile(target, *bytes, old.state == FileState::Read ? &old.mode : nullptr, files_))
        throw IniWriteError(path_);

    document_ = std::move(updated);
    staged_.clear();
    applied_ = 0;
}

} // namespace quorvane
