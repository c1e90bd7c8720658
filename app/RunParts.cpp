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

int EndOfRun(bool midiLeftBehind) {
    if (midiLeftBehind) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

} // namespace quorvane
