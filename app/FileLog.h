#pragma once

#include "storage/FileOps.h"

#include <QLoggingCategory>

namespace quorvane {

// The trail of the storage layer: failed reads, failed saves with their cause and the sweep of
// leftovers. Off by default, so a normal start prints nothing; QT_LOGGING_RULES turns it on
// ("quorvane.files=true").
Q_DECLARE_LOGGING_CATEGORY(FilesLog)

// Writes one event of the storage layer to FilesLog.
void LogFileEvent(const FileEvent& event);

// The system's calls, with their events written to FilesLog.
FileOps LoggedSystemFileOps();

} // namespace quorvane
