/*
 * Lets QCheckBox handle the release first, then emits MouseUp if the pointer is still inside.
 */
#include "ui/MouseUpCheckBox.h"

#include <QMouseEvent>

namespace quorvane {

void MouseUpCheckBox::mouseReleaseEvent(QMouseEvent* event) {
    QCheckBox::mouseReleaseEvent(event);
    if (rect().contains(event->position().toPoint())) {
        event->accept();
        emit MouseUp(event->button());
    }
}

} // namespace quorvane
