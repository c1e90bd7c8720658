/*
 * Puts the storage layer's file events into words and sends them to a logging category.
 * LoggedSystemFileOps hooks LogFileEvent into the system's file calls as their Report; for each
 * failure, CauseText names the problem and, where a system call was behind it, CallText adds the
 * call and its error.
 */
#include "app/FileLog.h"

#include "storage/IniFile.h"
#include "ui/QtText.h"

#include <QLoggingCategory>
#include <cstring>

namespace quorvane {

namespace {

// Messages go out at warning and below only, so the threshold keeps them all out of a normal
// start.
Q_LOGGING_CATEGORY(FilesLog, "quorvane.files", QtCriticalMsg)

// A call that failed without an errno is a write that made no progress.
QString CallText(const FileCause& cause) {
    const QString call = ToQString(cause.call);
    // With the call "rename" and ENOSPC this reads "rename: No space left on device". The text of
    // strerror is converted at once, since a later call may reuse its buffer.
    return cause.error != 0 ? call + QStringLiteral(": ") + ToQString(std::strerror(cause.error))
                            : call + QStringLiteral(": no progress");
}

// Problems that come from a system call carry CallText; the others are findings of the storage
// layer with no errno to show. The switch has no default, so a compiler can warn when a new
// problem is not handled; the empty text at the end covers a value outside the enum.
QString CauseText(const FileCause& cause) {
    switch (cause.problem) {
    case FileProblem::SystemCall:
        return CallText(cause);
    case FileProblem::Unreadable:
        return QStringLiteral("the file is there but cannot be read (%1)").arg(CallText(cause));
    case FileProblem::NotRegularFile:
        return QStringLiteral("not a regular file");
    case FileProblem::TooLarge:
        return QStringLiteral("larger than %1 bytes").arg(kIniMaxFileSize);
    case FileProblem::ReadOnly:
        return QStringLiteral("the file may not be written (%1)").arg(CallText(cause));
    case FileProblem::TextNotStorable:
        return QStringLiteral("a name or value that would not read back as written");
    case FileProblem::EncodingCannotHold:
        return QStringLiteral("the file's encoding cannot carry the text");
    case FileProblem::NoPath:
        return QStringLiteral("no file named");
    case FileProblem::NoFreeName:
        return QStringLiteral("every name for the temporary file is taken");
    }
    return {};
}

void LogFileEvent(const FileEvent& event) {
    const QString path = PathToQString(event.path);
    switch (event.kind) {
    case FileEvent::Kind::ReadFailed:
        // noquote() keeps Qt from putting the path and the cause in quotes and escaping characters
        // in them.
        qCWarning(FilesLog).noquote()
            << "read of" << path << "gave the defaults:" << CauseText(event.cause);
        break;
    case FileEvent::Kind::SaveFailed:
        qCWarning(FilesLog).noquote() << "save of" << path << "failed:" << CauseText(event.cause);
        break;
    // The one kind that reports a success, hence info level and no cause.
    case FileEvent::Kind::LeftoverRemoved:
        qCInfo(FilesLog).noquote() << "removed" << path << "left by a killed save";
        break;
    case FileEvent::Kind::ListFailed:
        qCWarning(FilesLog).noquote()
            << "listing of" << path << "gave no presets:" << CauseText(event.cause);
        break;
    case FileEvent::Kind::LeftoverKept:
        qCWarning(FilesLog).noquote()
            << "could not remove" << path << "left by a killed save:" << CauseText(event.cause);
        break;
    }
}

} // namespace

// Replaces the Report hook and leaves the other operations as SystemFileOps gives them.
FileOps LoggedSystemFileOps() {
    FileOps files = SystemFileOps();
    files.Report = LogFileEvent;
    return files;
}

} // namespace quorvane
