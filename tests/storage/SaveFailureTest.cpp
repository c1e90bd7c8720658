// A save that cannot be completed must leave the old file exactly as it was.
#include "StorageFixture.h"
#include "storage/IniFile.h"
#include "storage/Settings.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using quorvane::IniWriteError;

// The opens that make the new file: a named temporary one or an anonymous one.
bool CreatesFile(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

bool OpensAnonymousFile(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// As on a filesystem without anonymous files, which makes the save name its temporary file.
void RefuseAnonymousFiles(quorvane::FileOps& ops) {
    ops.Open = [open = ops.Open](const char* p, int flags, mode_t mode) {
        if (OpensAnonymousFile(flags)) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return open(p, flags, mode);
    };
}

class SaveFailureTest : public StorageTest {
protected:
    // A preset with a note of the user's that only an intact file still holds.
    void SetUp() override {
        StorageTest::SetUp();
        original = "; my live set\r\n[Button0]\r\nActive=0\r\nChannel=3\r\n";
        original += "[Notes]\r\ntext=" + std::string(6000, 'n') + "\r\n";
        for (std::size_t n = 0; n < quorvane::kAssignmentCount; ++n)
            map.Set(n, {9, 1, 60, 100, 1});
    }

    // Saves, expecting the failure, then checks the file and the directory.
    void ExpectFailedSaveLeavesFile(const std::string& path) {
        try {
            Save(path);
            ADD_FAILURE() << "save reported success";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
        }
        files = quorvane::SystemFileOps();
        EXPECT_EQ(ReadFile(path), original);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"live.qv"}) << "temporary file left";
    }

    std::string original;
    std::string path = dir / "live.qv";
};

// Each stand-in fails at another point of the save; the file must survive every one.
TEST_F(SaveFailureTest, InjectedFailureAtAnyStepLeavesOldFile) {
    using quorvane::FileOps;
    const struct {
        const char* step;
        void (*inject)(FileOps&);
    } steps[] = {
        {"temporary file cannot be created",
         [](FileOps& ops) {
             ops.Open = [](const char* p, int flags, mode_t mode) {
                 if (CreatesFile(flags)) {
                     errno = EACCES;
                     return -1;
                 }
                 return ::open(p, flags, mode);
             };
         }},
        {"write fails in the middle of the file",
         [](FileOps& ops) {
             ops.Write = [calls = 0](int fd, const void* b, std::size_t n) mutable -> ssize_t {
                 if (++calls > 1) {
                     errno = EIO;
                     return -1;
                 }
                 return ::write(fd, b, std::min<std::size_t>(n, 100)); // short write first
             };
         }},
        {"disk full after the first block",
         [](FileOps& ops) {
             ops.Write = [done = std::size_t{0}](int fd, const void* b,
                                                 std::size_t n) mutable -> ssize_t {
                 if (done >= 4096) {
                     errno = ENOSPC;
                     return -1;
                 }
                 const ssize_t put = ::write(fd, b, std::min<std::size_t>(n, 4096 - done));
                 done += static_cast<std::size_t>(put);
                 return put;
             };
         }},
        {"write makes no progress",
         [](FileOps& ops) {
             ops.Write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
         }},
        {"flush fails",
         [](FileOps& ops) {
             ops.Fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         }},
        {"rename fails",
         [](FileOps& ops) {
             ops.Rename = [](const char*, const char*) {
                 errno = EXDEV;
                 return -1;
             };
         }},
        {"old file exists but cannot be read",
         [](FileOps& ops) {
             ops.Open = [](const char* p, int flags, mode_t mode) {
                 if (!CreatesFile(flags)) {
                     errno = EACCES;
                     return -1;
                 }
                 return ::open(p, flags, mode);
             };
         }},
        {"reading the old file fails half way",
         [](FileOps& ops) {
             ops.Read = [calls = 0](int fd, void* b, std::size_t n) mutable -> ssize_t {
                 if (++calls > 1) {
                     errno = EIO;
                     return -1;
                 }
                 return ::read(fd, b, std::min<std::size_t>(n, 10));
             };
         }},
    };
    for (const bool anonymousFiles : {true, false}) {
        for (const auto& s : steps) {
            SCOPED_TRACE(std::string(s.step) + (anonymousFiles ? ", anonymous temporary file"
                                                               : ", named temporary file"));
            WriteFile(path, original);
            s.inject(files);
            if (!anonymousFiles)
                RefuseAnonymousFiles(files);
            ExpectFailedSaveLeavesFile(path);
        }
    }
}

// Where a name is taken (a leftover, another save), the next one is tried, up to
// kIniTempNameAttempts names; then the save fails and leaves nothing behind.
TEST_F(SaveFailureTest, NamedTemporaryFileTriesFreshNamesUpToTheLimit) {
    for (const int taken :
         {1, quorvane::kIniTempNameAttempts - 1, quorvane::kIniTempNameAttempts}) {
        SCOPED_TRACE(std::to_string(taken) + " names taken");
        WriteFile(path, original);
        files.Open = [taken, collisions = 0](const char* p, int flags, mode_t mode) mutable {
            if ((flags & O_CREAT) && collisions < taken) {
                ++collisions;
                errno = EEXIST;
                return -1;
            }
            return ::open(p, flags, mode);
        };
        RefuseAnonymousFiles(files);
        if (taken < quorvane::kIniTempNameAttempts) {
            Save(path);
            files = quorvane::SystemFileOps();
            EXPECT_NE(ReadFile(path), original);
            Load(path);
            EXPECT_EQ(map.At(14).data1, 60);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"live.qv"});
        } else {
            ExpectFailedSaveLeavesFile(path);
        }
    }
}

TEST_F(SaveFailureTest, ReadOnlyDirectory) {
    WriteFile(path, original);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    if (::access(dir.path().c_str(), W_OK) == 0) {
        // Root ignores the mode bits; a read-only filesystem stops it.
        ::chmod(dir.path().c_str(), 0755);
        if (!dir.MountTmpfs("256k"))
            GTEST_SKIP() << "running as root and cannot mount a read-only tmpfs";
        WriteFile(path, original);
        ASSERT_TRUE(dir.RemountReadOnly());
    }
    ExpectFailedSaveLeavesFile(path);
}

TEST_F(SaveFailureTest, FullFilesystem) {
    if (!dir.MountTmpfs("64k"))
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root or CAP_SYS_ADMIN)";
    WriteFile(path, original);
    // Fill the filesystem, then free one page: the new file's first block fits, the rest not.
    const std::string filler = dir / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    off_t size = 0;
    while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size()))
        size += static_cast<off_t>(block.size());
    ASSERT_GT(size, 4096);
    ASSERT_EQ(::ftruncate(fd, size - 4096), 0);
    ::close(fd);

    try {
        Save(path);
        ADD_FAILURE() << "save reported success on a full disk";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"filler", "live.qv"}));
}

TEST_F(SaveFailureTest, TargetThatIsNoRegularFile) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_THROW(Save(path), IniWriteError);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));

    EXPECT_THROW(Save(dir / "no/such/dir/live.qv"), IniWriteError);
    EXPECT_THROW(Save(""), IniWriteError);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"live.qv"});
}

// Its content could not be kept, so a file over the size limit is not replaced.
TEST_F(SaveFailureTest, FileOverTheSizeLimitIsNotReplaced) {
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Button0]\nActive=1\n";
    }
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(quorvane::kIniMaxFileSize) + 1), 0);
    EXPECT_THROW(Save(path), IniWriteError);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), quorvane::kIniMaxFileSize + 1);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"live.qv"});
}

TEST_F(SaveFailureTest, SettingsSaveFailsTheSameWay) {
    const quorvane::SettingsLocation where{dir.path()};
    const std::string settings = "[Quorvane]\njoy_period=25\nLeft=1\n";
    WriteFile(where.IniPath(), settings);
    files.Fsync = [](int) {
        errno = EIO;
        return -1;
    };
    try {
        quorvane::SaveSettings(where, files, 2, dir / "x.qv", 5, 6);
        ADD_FAILURE() << "save reported success";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + where.IniPath());
    }
    files = quorvane::SystemFileOps();
    EXPECT_EQ(ReadFile(where.IniPath()), settings);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"quorvane.ini"});
}

// The process dies half-way through writing the new content: the old file stays whole and
// no temporary file is left beside it, whichever way the temporary file was made.
TEST_F(SaveFailureTest, ProcessKilledMidSave) {
    for (const bool anonymousFiles : {true, false}) {
        SCOPED_TRACE(anonymousFiles ? "anonymous temporary file" : "named temporary file");
        WriteFile(path, original);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!anonymousFiles)
                RefuseAnonymousFiles(files);
            files.Write = [](int fd, const void* b, std::size_t n) -> ssize_t {
                if (::write(fd, b, n / 2) > 0)
                    ::raise(SIGKILL);
                ::_exit(3);
            };
            try {
                Save(path);
            } catch (...) {
            }
            ::_exit(2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(ReadFile(path), original);
        // A named temporary file can only be swept up by the next save.
        if (!anonymousFiles) {
            EXPECT_EQ(dir.Entries().size(), 2u);
            Save(path);
        }
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"live.qv"});
    }
}

// A save removes only what a killed save of the same file left: a name of exactly the form
// ".NAME.PID-ATTEMPT-TIME.tmp" whose process is gone. A user's own files of a similar name, and
// the temporary files of a save still running elsewhere, stay.
TEST_F(SaveFailureTest, SweepRemovesOnlyLeftoversOfDeadSaves) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string running = std::to_string(::getppid());

    const std::vector<std::string> spared = {
        ".live.qv.bak.tmp",
        ".live.qv.x-1-2.tmp",
        ".live.qv." + running + "-1-2.tmp",
        ".live.qv." + dead + "-1.tmp",
        ".live.qv." + dead + "-1-2-3.tmp",
        ".live.qv." + dead + "-1-x.tmp",
        ".live.qv." + dead + "--2.tmp",
        ".live.qv.0" + dead + "-1-2.tmp",
        ".live.qv." + dead + "-1-2.tmp.tmp",
        ".live.qv." + dead + '-' + std::to_string(quorvane::kIniTempNameAttempts + 1) + "-2.tmp",
        ".live.qv." + dead + "-1-1000000007.tmp",
        ".other.qv." + dead + "-1-2.tmp",
        ".quorvane.ini.old.tmp",
    };
    const std::vector<std::string> leftovers = {
        ".live.qv." + dead + "-1-2.tmp",
        ".live.qv." + dead + '-' + std::to_string(quorvane::kIniTempNameAttempts) +
            "-1000000006.tmp",
        ".quorvane.ini." + dead + "-3-0.tmp",
    };
    for (const auto* names : {&spared, &leftovers})
        for (const std::string& name : *names)
            WriteFile(dir / name, "partial");

    Save(path);
    quorvane::SaveSettings({dir.path()}, files, 0, "/p.qv", 1, 2);

    std::vector<std::string> want = spared;
    want.push_back("live.qv");
    want.push_back("quorvane.ini");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.Entries(), want);
}

} // namespace
