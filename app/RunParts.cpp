/*
 * Locates a run's settings and ends the run, by a plain return or at once.
 */
#include "app/RunParts.h"

#include "ui/QtText.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace quorvane {

SettingsLocation SettingsOfThisRun(const FileOps& files) {
    return ResolveSettingsLocation(QStringToPath(QCoreApplication::applicationDirPath()) + "/",
                                   UserConfigDir(), files);
}

int EndOfRun(bool midiLeftBehind, int exitCode) {
    if (midiLeftBehind) {
        // _Exit need not flush stdio, so buffered output is written first.
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
    return exitCode;
}

} // namespace quorvane
