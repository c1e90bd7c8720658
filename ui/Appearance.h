#pragma once

#include <QFont>
#include <QIcon>

namespace quorvane {

// The program's typeface at a pixel size: "MS Sans Serif", which the windows' places are
// sized for, or where it is not installed the nearest sans serif face the desktop has.
QFont ProgramFont(int pixelSize);

// The program's picture, for the windows and the tray.
QIcon ProgramIcon();

} // namespace quorvane
