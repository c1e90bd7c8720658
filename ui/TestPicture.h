#pragma once

#include <QIcon>

namespace quorvane {

// The test button's picture: TEST in black capitals stacked top to bottom, 20 x 80 pixels,
// two colours (black on transparent), with an embossed grey version for the disabled button.
QIcon TestPicture(const QFont& formFont, const QPalette& palette);

inline constexpr int kTestPictureWidth = 20;
inline constexpr int kTestPictureHeight = 80;

} // namespace quorvane
