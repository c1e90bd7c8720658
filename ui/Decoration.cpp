/*
 * Paints one of two passive background shapes that let clicks and focus pass by.
 */
#include "ui/Decoration.h"

#include <QPainter>
#include <qdrawutil.h>

namespace quorvane {

Decoration::Decoration(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void Decoration::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (kind_ == Kind::CaptionBox) {
        painter.setPen(Qt::black);
        painter.setBrush(palette().button());
        // The pen adds a pixel: width 20 is passed as 19, covering columns 0 to 19.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    } else {
        qDrawShadeRect(&painter, rect(), palette(), false, 1);
    }
}

} // namespace quorvane
