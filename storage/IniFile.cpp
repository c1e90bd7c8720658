#include "storage/IniFile.h"

#include "storage/FileOps.h"
#include "storage/IntegerText.h"
#include "storage/TextEncoding.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {
namespace {

// The call that just failed, with its errno.
FileCause SystemFailure(std::string_view call) {
    return {FileProblem::SystemCall, errno, call};
}

FileCause ReadFailure(std::string_view call) {
    return {FileProblem::Unreadable, errno, call};
}

struct FileContent {
    bool exists = false;
    std::string text;
    mode_t mode = 0;
    std::optional<FileCause> failure; // it exists but could not be read; text is empty
};

// The rest of an open file, when it is a regular file of at most kIniMaxFileSize bytes.
std::optional<FileCause> ReadOpenFile(int fd, FileContent& content, const FileOps& files) {
    struct stat status {};
    if (files.Fstat(fd, &status) != 0)
        return ReadFailure("fstat");
    if (!S_ISREG(status.st_mode))
        return FileCause{FileProblem::NotRegularFile};
    if (static_cast<std::uint64_t>(status.st_size) > kIniMaxFileSize)
        return FileCause{FileProblem::TooLarge};
    content.mode = status.st_mode;
    content.text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = files.Read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadFailure("read");
        if (got == 0)
            return std::nullopt;
        // The file may have grown since fstat.
        if (content.text.size() + static_cast<std::size_t>(got) > kIniMaxFileSize)
            return FileCause{FileProblem::TooLarge};
        content.text.append(buffer, static_cast<std::size_t>(got));
    }
}

// The whole file. O_NONBLOCK keeps a FIFO put in the file's place from blocking the open.
FileContent ReadWholeFile(const std::string& path, const FileOps& files) {
    FileContent content;
    const int fd = files.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno != ENOENT) {
            content.exists = true;
            content.failure = ReadFailure("open");
        }
        return content;
    }
    content.exists = true;
    content.failure = ReadOpenFile(fd, content, files);
    files.Close(fd);
    if (content.failure)
        content.text.clear();
    return content;
}

std::optional<FileCause> WriteAll(int fd, const std::string& text, const FileOps& files) {
    std::size_t done = 0;
    while (done < text.size()) {
        errno = 0; // a write that makes no progress sets none
        const ssize_t put = files.Write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return SystemFailure("write");
        done += static_cast<std::size_t>(put);
    }
    return std::nullopt;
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

constexpr std::string_view kTemporaryEnd = ".tmp";

// The name a save tries at that attempt for its temporary file: prefix + UniqueSuffix + ".tmp".
std::string TemporaryName(const std::string& prefix, int attempt) {
    return prefix + UniqueSuffix(attempt) + std::string(kTemporaryEnd);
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

// The process id in a name of exactly the form a save gives its temporary file (TemporaryName,
// with head as the prefix); nullopt for any other name, which may be a user's own file.
std::optional<pid_t> TemporaryFileOwner(std::string_view name, std::string_view head) {
    constexpr std::string_view tail = kTemporaryEnd;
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

// Fills fd with text, its permission bits first, flushes it to the disk and closes it (close
// reports late write errors).
std::optional<FileCause> FillAndFlush(int fd, const std::string& text, const mode_t* oldMode,
                                      const FileOps& files) {
    std::optional<FileCause> failure;
    if (oldMode && files.Fchmod(fd, *oldMode & 07777) != 0)
        failure = SystemFailure("fchmod");
    else if (auto written = WriteAll(fd, text, files))
        failure = written;
    else if (files.Fsync(fd) != 0)
        failure = SystemFailure("fsync");
    if (files.Close(fd) != 0 && !failure)
        failure = SystemFailure("close");
    return failure;
}

// Removes the temporary files that saves of NAME left when they were killed before their
// rename: names of exactly the form ".NAME.PID-ATTEMPT-TIME.tmp" whose process is gone.
void RemoveLeftovers(const std::string& dir, const std::string& name, const FileOps& files) {
    std::vector<std::string> names;
    if (files.ListDirectory(dir.c_str(), names) != 0)
        return; // the save that follows fails, and says why
    const std::string head = '.' + name + '.';
    for (const std::string& entry : names) {
        const auto owner = TemporaryFileOwner(entry, head);
        if (!owner || files.Kill(*owner, 0) == 0 || errno != ESRCH)
            continue;
        const std::string path = dir + entry;
        if (files.Unlink(path.c_str()) == 0)
            files.Tell({FileEvent::Kind::LeftoverRemoved, path, {}});
        else
            files.Tell({FileEvent::Kind::LeftoverKept, path, SystemFailure("unlink")});
    }
}

// The new content, complete and flushed under a temporary name beside the target, or why
// there is none; neither when the filesystem cannot make it that way.
struct StagedFile {
    std::optional<std::string> path;
    std::optional<FileCause> failure; // nothing is left behind

    static StagedFile At(std::string path) { return {std::move(path), std::nullopt}; }
    static StagedFile Failed(FileCause cause) { return {std::nullopt, cause}; }
    static StagedFile Unavailable() { return {std::nullopt, std::nullopt}; }
};

// Made as an anonymous file, the content has no name at all until it is complete, so a save
// killed half-way leaves nothing behind. Neither a path nor a failure where the filesystem
// has no anonymous files or there is no /proc to name one.
StagedFile StageAnonymousFile(const std::string& dir, const std::string& prefix,
                              const std::string& text, const mode_t* oldMode,
                              const FileOps& files) {
    const int anonymous = files.Open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (anonymous < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return StagedFile::Unavailable();
        return StagedFile::Failed(SystemFailure("open")); // the directory cannot take a new file
    }
    StagedFile staged;
    // A second descriptor is filled and closed; the first one stays open to name the file.
    const int copy = files.Dup(anonymous);
    staged.failure = copy < 0 ? SystemFailure("dup") : FillAndFlush(copy, text, oldMode, files);
    const std::string self = "/proc/self/fd/" + std::to_string(anonymous);
    for (int attempt = 0; attempt < kIniTempNameAttempts && !staged.failure; ++attempt) {
        const std::string temp = TemporaryName(prefix, attempt);
        if (files.Linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            staged.path = temp;
            break;
        }
        if (errno != EEXIST)
            break;
    }
    files.Close(anonymous);
    return staged;
}

// A named temporary file, which the next save removes when this one is killed before its end.
StagedFile StageNamedFile(const std::string& prefix, const std::string& text, const mode_t* oldMode,
                          const FileOps& files) {
    for (int attempt = 0; attempt < kIniTempNameAttempts; ++attempt) {
        const std::string temp = TemporaryName(prefix, attempt);
        const int fd = files.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return StagedFile::Failed(SystemFailure("open"));
        if (auto failure = FillAndFlush(fd, text, oldMode, files)) {
            files.Unlink(temp.c_str());
            return StagedFile::Failed(*failure);
        }
        return StagedFile::At(temp);
    }
    return StagedFile::Failed(FileProblem::NoFreeName);
}

// Replaces target by text: the new content is written and flushed in full before it takes the
// target's name by a rename, and the directory is flushed. The replacement keeps the old
// file's permission bits. First the leftovers of killed saves of the same file are swept up.
std::optional<FileCause> ReplaceFile(const std::string& target, const std::string& text,
                                     const mode_t* oldMode, const FileOps& files) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string prefix = dir + '.' + name + '.';
    RemoveLeftovers(dir, name, files);

    StagedFile staged = StageAnonymousFile(dir, prefix, text, oldMode, files);
    if (!staged.path && !staged.failure)
        staged = StageNamedFile(prefix, text, oldMode, files);
    if (staged.failure)
        return staged.failure;
    if (files.Rename(staged.path->c_str(), target.c_str()) != 0) {
        const FileCause failure = SystemFailure("rename");
        files.Unlink(staged.path->c_str());
        return failure;
    }
    // The new file is in place; a failed flush of the directory entry cannot undo that.
    const int dirFd = files.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirFd >= 0) {
        files.Fsync(dirFd);
        files.Close(dirFd);
    }
    return std::nullopt;
}

} // namespace

IniFile::IniFile(std::string path, const FileOps& files) : path_(std::move(path)), files_(files) {}

const IniDocument& IniFile::Document() const {
    if (!document_) {
        FileContent content = ReadWholeFile(path_, files_);
        if (content.failure)
            files_.Tell({FileEvent::Kind::ReadFailed, path_, *content.failure});
        document_.emplace(DecodeFileText(std::move(content.text)).text);
    }
    for (; applied_ < staged_.size(); ++applied_)
        Apply(staged_[applied_], *document_);
    return *document_;
}

void IniFile::Apply(const StagedWrite& write, IniDocument& document) {
    if (write.value)
        document.Set(write.section, write.key, *write.value);
    else
        document.Remove(write.section, write.key);
}

void IniFile::Fail(const FileCause& cause) const {
    files_.Tell({FileEvent::Kind::SaveFailed, path_, cause});
    throw IniWriteError(path_, cause);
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
        Fail({FileProblem::TextNotStorable});
    staged_.push_back({std::string(section), std::string(key), std::string(value)});
}

void IniFile::Remove(std::string_view section, std::string_view key) {
    staged_.push_back({std::string(section), std::string(key), std::nullopt});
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
        Fail({FileProblem::NoPath});

    std::string target = path_;
    struct stat entry {};
    if (files_.Lstat(path_.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
        files_.Realpath(path_.c_str(), target) != 0)
        Fail(SystemFailure("realpath"));

    // Unlike a read, a file that exists but cannot be read must not be replaced: what it
    // holds besides our entries would be lost.
    FileContent old = ReadWholeFile(target, files_);
    if (old.failure)
        Fail(*old.failure);
    // A file the user may not write stays as it is, though the directory would let a rename
    // replace it, as a shell's write to it would be refused. A file that has gone since it was
    // read is simply made anew.
    if (old.exists && files_.Access(target.c_str(), W_OK) != 0 && errno != ENOENT)
        Fail(errno == EACCES || errno == EROFS ? FileCause{FileProblem::ReadOnly, errno, "access"}
                                               : SystemFailure("access"));
    // The file is written back in the encoding it has; text that encoding cannot carry is
    // refused, as two encodings in one file would spoil it for every reader.
    DecodedText decoded = DecodeFileText(std::move(old.text));
    if (!decoded.complete)
        Fail({FileProblem::EncodingCannotHold});
    IniDocument updated(std::move(decoded.text));
    for (const StagedWrite& write : staged_)
        Apply(write, updated);
    const std::optional<std::string> bytes = EncodeFileText(decoded.encoding, updated.Text());
    if (!bytes)
        Fail({FileProblem::EncodingCannotHold});
    if (bytes->size() > kIniMaxFileSize)
        Fail({FileProblem::TooLarge});
    if (const auto failure = ReplaceFile(target, *bytes, old.exists ? &old.mode : nullptr, files_))
        Fail(*failure);

    document_ = std::move(updated);
    staged_.clear();
    applied_ = 0;
}

} // namespace quorvane
