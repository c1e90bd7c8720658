#pragma once

#include <QIcon>

namespace quorvane {

inline constexpr int kTestButtonIconWidth = 20;
inline constexpr int kTestButtonIconHeight = 80;

// The test button's picture: TEST in black capitals stacked top to bottom, 20 x 80 pixels,
// two colours (black on transparent), with an embossed grey version for the disabled button.
QIcon TestButtonIcon(const QFont& windowFont, const QPalette& palette);

} // namespace quorvane
