#pragma once

#include <QCheckBox>

namespace quorvane {

// A check box that reports the release of any mouse button over it, after it has handled the
// release itself: a left click has already toggled the tick when MouseUp is raised.
class MouseUpCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

signals:
    void MouseUp(Qt::MouseButton button);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace quorvane
