/*
 * Gives callers the shared font and icon, each built anew on each call.
 */
#include "ui/Appearance.h"

#include <QString>
#include <QStringList>

namespace quorvane {

QFont ProgramFont(int pixelSize) {
    QFont font;
    // Qt tries the families in this order, so the first one installed wins.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Noto Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

QIcon ProgramIcon() {
    return QIcon(QStringLiteral(":/icons/quorvane-48.png"));
}

} // namespace quorvane
