#pragma once

#include "storage/FileOps.h"

namespace quorvane {

// The system's calls, with the storage layer's events (failed reads, failed saves with their
// cause, the sweep of leftovers) written to the logging category "quorvane.files". It is off by
// default, so a normal start prints nothing; QT_LOGGING_RULES ("quorvane.files=true") or
// --verbose turns it on.
FileOps LoggedSystemFileOps();

} // namespace quorvane
