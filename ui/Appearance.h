#pragma once

#include <QFont>
#include <QIcon>

namespace quorvane {

// The windows were drawn for "MS Sans Serif"; where it is not installed, the nearest sans
// serif face the desktop has stands in for it.
QFont FormFont(int pixelSize);

// The program's picture, for the windows and the tray.
QIcon ProgramIcon();

} // namespace quorvane
