/*
 * Paints the word TEST into small transparent images and packs them into one QIcon, with a pixmap
 * for the Normal mode and another for Disabled. Qt picks between them by the button's state, so
 * the caller needn't swap pictures.
 */
#include "ui/TestButtonIcon.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace quorvane {

namespace {

QImage DrawLetters(const QFont& windowFont, const QColor& ink, QPoint offset) {
    QImage image(kTestButtonIconWidth, kTestButtonIconHeight, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QFont font = windowFont;
    font.setPixelSize(17);
    font.setBold(true);
    // Plain pixels: no smoothing, so the picture keeps to its two colours.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setStretch(100);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setFont(font);
    painter.setPen(ink);
    const QString word = QStringLiteral("TEST");
    // 80 pixels over 4 letters gives cells of 20, so the letters' cells start at 0, 20, 40 and 60,
    // plus the offset.
    const int cell = kTestButtonIconHeight / static_cast<int>(word.size());
    for (int i = 0; i < word.size(); ++i)
        painter.drawText(QRect(offset.x(), offset.y() + i * cell, kTestButtonIconWidth, cell),
                         Qt::AlignCenter, word.at(i));
    return image;
}

} // namespace

QIcon TestButtonIcon(const QFont& windowFont, const QPalette& palette) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(DrawLetters(windowFont, Qt::black, {0, 0})), QIcon::Normal);

    // Greyed as an embossed print: a light copy one pixel down and right under a
    // shadow-coloured one.
    QImage greyed(kTestButtonIconWidth, kTestButtonIconHeight, QImage::Format_ARGB32);
    greyed.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image it draws on is converted to a pixmap.
        QPainter painter(&greyed);
        painter.drawImage(0, 0, DrawLetters(windowFont, palette.color(QPalette::Light), {1, 1}));
        // Drawn second, so the dark letters cover the light ones and leave only a light rim below
        // and to the right.
        painter.drawImage(0, 0, DrawLetters(windowFont, palette.color(QPalette::Dark), {0, 0}));
    }
    icon.addPixmap(QPixmap::fromImage(greyed), QIcon::Disabled);
    return icon;
}

} // namespace quorvane
