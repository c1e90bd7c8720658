// A save that cannot be completed must leave the old file exactly as it was.
#include "StorageFixture.h"
#include "storage/IniFile.h"
#include "storage/Settings.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using quorvane::FileCause;
using quorvane::FileEvent;
using quorvane::FileProblem;
using quorvane::IniWriteError;

FileCause CallFailed(int error, const char* call) {
    return {FileProblem::SystemCall, error, call};
}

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

    // Saves, expecting the failure (of that cause, when one is given) to be thrown and told,
    // then checks the file and the directory.
    void ExpectFailedSaveLeavesFile(const std::string& path,
                                    const std::optional<FileCause>& cause = std::nullopt) {
        RecordEvents();
        events.clear();
        try {
            Save(path);
            ADD_FAILURE() << "save reported success";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(e.Path(), path);
            EXPECT_EQ(e.Cause(), cause.value_or(e.Cause()));
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].kind, FileEvent::Kind::SaveFailed);
            EXPECT_EQ(events[0].path, path);
            EXPECT_EQ(events[0].cause, e.Cause());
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
        FileCause cause;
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
         },
         CallFailed(EACCES, "open")},
        {"write fails in the middle of the file",
         [](FileOps& ops) {
             ops.Write = [calls = 0](int fd, const void* b, std::size_t n) mutable -> ssize_t {
                 if (++calls > 1) {
                     errno = EIO;
                     return -1;
                 }
                 return ::write(fd, b, std::min<std::size_t>(n, 100)); // short write first
             };
         },
         CallFailed(EIO, "write")},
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
         },
         CallFailed(ENOSPC, "write")},
        {"write makes no progress",
         [](FileOps& ops) {
             ops.Write = [](int, const void*, std::size_t) -> ssize_t { return 0; };
         },
         CallFailed(0, "write")},
        {"flush fails",
         [](FileOps& ops) {
             ops.Fsync = [](int) {
                 errno = EIO;
                 return -1;
             };
         },
         CallFailed(EIO, "fsync")},
        {"rename fails",
         [](FileOps& ops) {
             ops.Rename = [](const char*, const char*) {
                 errno = EXDEV;
                 return -1;
             };
         },
         CallFailed(EXDEV, "rename")},
        {"old file exists but cannot be read",
         [](FileOps& ops) {
             ops.Open = [](const char* p, int flags, mode_t mode) {
                 if (!CreatesFile(flags)) {
                     errno = EACCES;
                     return -1;
                 }
                 return ::open(p, flags, mode);
             };
         },
         {FileProblem::Unreadable, EACCES, "open"}},
        {"reading the old file fails half way",
         [](FileOps& ops) {
             ops.Read = [calls = 0](int fd, void* b, std::size_t n) mutable -> ssize_t {
                 if (++calls > 1) {
                     errno = EIO;
                     return -1;
                 }
                 return ::read(fd, b, std::min<std::size_t>(n, 10));
             };
         },
         {FileProblem::Unreadable, EIO, "read"}},
        {"status of the old file cannot be read",
         [](FileOps& ops) {
             ops.Fstat = [](int, struct stat*) {
                 errno = EIO;
                 return -1;
             };
         },
         {FileProblem::Unreadable, EIO, "fstat"}},
        {"permission bits cannot be set",
         [](FileOps& ops) {
             ops.Fchmod = [](int, mode_t) {
                 errno = EPERM;
                 return -1;
             };
         },
         CallFailed(EPERM, "fchmod")},
        {"close reports a late write error",
         [](FileOps& ops) {
             ops.Close = [](int fd) {
                 ::close(fd);
                 errno = EIO;
                 return -1;
             };
         },
         CallFailed(EIO, "close")},
    };
    for (const bool anonymousFiles : {true, false}) {
        for (const auto& s : steps) {
            SCOPED_TRACE(std::string(s.step) + (anonymousFiles ? ", anonymous temporary file"
                                                               : ", named temporary file"));
            WriteFile(path, original);
            s.inject(files);
            if (!anonymousFiles)
                RefuseAnonymousFiles(files);
            ExpectFailedSaveLeavesFile(path, s.cause);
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
            ExpectFailedSaveLeavesFile(path, FileCause{FileProblem::NoFreeName});
        }
    }
}

// The anonymous file takes a name the same way, trying the next one while a name is taken. Any
// other failure to name it (no /proc), or every name taken, leaves it to a named temporary
// file; a save that cannot fill it fails.
TEST_F(SaveFailureTest, AnonymousFileTriesFreshNamesThenFallsBackToANamedOne) {
    const int all = quorvane::kIniTempNameAttempts;
    const struct {
        const char* name;
        int taken;     // names Linkat finds taken before...
        int thenError; // ...it fails with this errno (0: it links)
        bool dupFails;
        std::size_t links; // the names Linkat is asked for
        bool named;        // whether a named temporary file is made
    } cases[] = {
        {"a name taken", 1, 0, false, 2, false},
        {"a name taken, then no /proc to name the file", 1, ENOENT, false, 2, true},
        {"every name taken", all, 0, false, static_cast<std::size_t>(all), true},
        {"no second descriptor to fill it through", 0, 0, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, original);
        std::vector<std::string> links;
        int namedOpens = 0;
        files.Linkat = [&links, c](int fromDir, const char* from, int toDir, const char* to,
                                   int flags) {
            links.push_back(to);
            if (links.size() <= static_cast<std::size_t>(c.taken) || c.thenError != 0) {
                errno = links.size() <= static_cast<std::size_t>(c.taken) ? EEXIST : c.thenError;
                return -1;
            }
            return ::linkat(fromDir, from, toDir, to, flags);
        };
        files.Open = [&namedOpens](const char* p, int flags, mode_t mode) {
            namedOpens += (flags & O_CREAT) ? 1 : 0;
            return ::open(p, flags, mode);
        };
        if (c.dupFails)
            files.Dup = [](int) {
                errno = EMFILE;
                return -1;
            };
        if (c.dupFails) {
            ExpectFailedSaveLeavesFile(path, CallFailed(EMFILE, "dup"));
        } else {
            Save(path);
            files = quorvane::SystemFileOps();
            Load(path);
            EXPECT_EQ(map.At(14).data1, 60);
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"live.qv"});
        }
        EXPECT_EQ(links.size(), c.links);
        EXPECT_EQ(std::set<std::string>(links.begin(), links.end()).size(), links.size())
            << "a name tried twice";
        EXPECT_EQ(namedOpens, c.named ? 1 : 0);
        files = quorvane::SystemFileOps();
    }
}

// A file the user may not write is refused as a shell's write to it would be, though its
// directory would let a rename replace it: the same failure as any other, the file as it was.
// Permission is what access(W_OK) says, so root (or an ACL that grants it) still saves.
TEST_F(SaveFailureTest, ReadOnlyFileIsNotReplaced) {
    // access(2) as it answers an ordinary user who owns the file: its owner write bit decides.
    const auto asOwner = [](const char* p, int mode) {
        struct stat status {};
        if (::stat(p, &status) != 0)
            return -1;
        if ((mode & W_OK) && !(status.st_mode & S_IWUSR)) {
            errno = EACCES;
            return -1;
        }
        return 0;
    };
    const quorvane::SettingsLocation where{dir.path()};
    for (const bool settings : {false, true}) {
        for (const bool systemCheck : {false, true}) {
            SCOPED_TRACE(std::string(settings ? "settings" : "preset") +
                         (systemCheck ? ", the system's access" : ", an ordinary owner"));
            const std::string file = settings ? where.IniPath() : path;
            std::remove(path.c_str());
            std::remove(where.IniPath().c_str());
            WriteFile(file, original);
            ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
            files = quorvane::SystemFileOps();
            if (!systemCheck)
                files.Access = asOwner;
            const bool mayWrite = files.Access(file.c_str(), W_OK) == 0;
            RecordEvents();
            events.clear();
            try {
                if (settings)
                    quorvane::SaveSettings(where, files, 2, dir / "x.qv", 5, 6);
                else
                    Save(path);
                EXPECT_TRUE(mayWrite) << "save reported success";
                EXPECT_NE(ReadFile(file), original);
                struct stat status {};
                ASSERT_EQ(::stat(file.c_str(), &status), 0);
                EXPECT_EQ(status.st_mode & 07777, 0444u);
            } catch (const IniWriteError& e) {
                EXPECT_FALSE(mayWrite) << "a file the user may write was refused";
                EXPECT_EQ(e.Path(), file);
                EXPECT_EQ(e.Cause(), (FileCause{FileProblem::ReadOnly, EACCES, "access"}));
                ASSERT_EQ(events.size(), 1u);
                EXPECT_EQ(events[0].cause, e.Cause());
                EXPECT_EQ(ReadFile(file), original);
            }
            EXPECT_EQ(dir.Entries().size(), 1u) << "temporary file left";
            ::chmod(file.c_str(), 0644);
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
        EXPECT_EQ(e.Path(), path);
        EXPECT_EQ(e.Cause(), CallFailed(ENOSPC, "write"));
    }
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"filler", "live.qv"}));
}

TEST_F(SaveFailureTest, TargetThatIsNoRegularFile) {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    const struct {
        std::string path;
        FileCause cause;
    } cases[] = {
        {path, {FileProblem::NotRegularFile}},
        {dir / "no/such/dir/live.qv", CallFailed(ENOENT, "open")},
        {"", {FileProblem::NoPath}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            Save(c.path);
            ADD_FAILURE() << "save reported success";
        } catch (const IniWriteError& e) {
            EXPECT_EQ(e.Path(), c.path);
            EXPECT_EQ(e.Cause(), c.cause);
        }
    }
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"live.qv"});
}

// Its content could not be kept, so a file over the size limit is not replaced.
TEST_F(SaveFailureTest, FileOverTheSizeLimitIsNotReplaced) {
    {
        std::ofstream out(path, std::ios::binary);
        out << "[Button0]\nActive=1\n";
    }
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(quorvane::kIniMaxFileSize) + 1), 0);
    try {
        Save(path);
        ADD_FAILURE() << "save reported success";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(e.Cause(), FileCause{FileProblem::TooLarge});
    }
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
        EXPECT_EQ(e.Path(), where.IniPath());
        EXPECT_EQ(e.Cause(), CallFailed(EIO, "fsync"));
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

    RecordEvents();
    Save(path);
    quorvane::SaveSettings({dir.path()}, files, 0, "/p.qv", 1, 2);

    std::vector<std::string> want = spared;
    want.push_back("live.qv");
    want.push_back("quorvane.ini");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.Entries(), want);
    // Each removal is told.
    std::vector<std::string> told;
    for (const FileEvent& event : events) {
        EXPECT_EQ(event.kind, FileEvent::Kind::LeftoverRemoved);
        told.push_back(event.path);
    }
    std::vector<std::string> removed;
    for (const std::string& name : leftovers)
        removed.push_back(dir / name);
    std::sort(told.begin(), told.end());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(told, removed);
}

// A leftover that cannot be removed stays, the removal's failure is told, and the save goes on.
TEST_F(SaveFailureTest, LeftoverThatCannotBeRemovedIsToldAndTheSaveGoesOn) {
    const std::string leftover = dir / ".live.qv.4242-1-2.tmp";
    WriteFile(leftover, "partial");
    files.Kill = [](pid_t, int) {
        errno = ESRCH;
        return -1;
    };
    files.Unlink = [&leftover](const char* p) {
        if (p == leftover) {
            errno = EPERM;
            return -1;
        }
        return ::unlink(p);
    };
    RecordEvents();
    Save(path);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, FileEvent::Kind::LeftoverKept);
    EXPECT_EQ(events[0].path, leftover);
    EXPECT_EQ(events[0].cause, CallFailed(EPERM, "unlink"));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{".live.qv.4242-1-2.tmp", "live.qv"}));
}

} // namespace
