#pragma once

#include <QWidget>

namespace quorvane {

// The main window's drawn decoration, beneath the captions and controls: a caption box (a rectangle
// with a 1-pixel black outline, filled with the button face) or the raised frame of the editor.
class Decoration : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        CaptionBox, // a caption's box: a 1-pixel black outline filled with the button face
        Frame,      // the editor's raised frame
    };

    Decoration(Kind kind, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
};

} // namespace quorvane
