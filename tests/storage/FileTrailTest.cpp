// The storage layer's trail as the program routes it: the category "quorvane.files", silent
// unless QT_LOGGING_RULES asks for it.
#include "StorageFixture.h"
#include "app/FileLog.h"
#include "storage/IniFile.h"

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Where the child's message handler writes.
int trailFd = -1;

void WriteToTrail(QtMsgType, const QMessageLogContext& context, const QString& message) {
    const std::string line =
        std::string(context.category ? context.category : "") + ": " + message.toStdString() + "\n";
    [[maybe_unused]] const ssize_t written = ::write(trailFd, line.data(), line.size());
}

class FileTrailTest : public StorageTest {
protected:
    // What a save whose flush fails leaves in the log, in a process of its own: Qt reads
    // QT_LOGGING_RULES once, when a process first logs. rules nullptr: the variable unset.
    std::string TrailOfFailedSave(const char* rules) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            trailFd = pipeFds[1];
            rules ? ::setenv("QT_LOGGING_RULES", rules, 1) : ::unsetenv("QT_LOGGING_RULES");
            qInstallMessageHandler(WriteToTrail);
            quorvane::FileOps logged = quorvane::LoggedSystemFileOps();
            logged.Fsync = [](int) {
                errno = EIO;
                return -1;
            };
            try {
                quorvane::SavePreset(path, map, logged);
            } catch (const quorvane::IniWriteError&) {
                ::_exit(0);
            }
            ::_exit(1);
        }
        ::close(pipeFds[1]);
        std::string trail;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            trail.append(buffer, static_cast<std::size_t>(got));
        ::close(pipeFds[0]);
        int status = -1;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not fail";
        return trail;
    }

    std::string path = dir / "live.qv";
};

TEST_F(FileTrailTest, FailedSaveLeavesItsCauseWhenAskedAndNothingOtherwise) {
    const std::string cause = "save of " + path + " failed: fsync: " + std::strerror(EIO);
    const struct {
        const char* rules;
        bool logged;
    } cases[] = {
        {nullptr, false},
        {"quorvane.files.debug=true", false}, // a warning is not a debug message
        {"quorvane.files=true", true},
        {"quorvane.*=true", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules ? c.rules : "no rules");
        WriteFile(path, "[Button0]\nActive=0\n");
        const std::string trail = TrailOfFailedSave(c.rules);
        EXPECT_EQ(trail, c.logged ? "quorvane.files: " + cause + "\n" : "");
        EXPECT_EQ(ReadFile(path), "[Button0]\nActive=0\n");
    }
}

} // namespace
