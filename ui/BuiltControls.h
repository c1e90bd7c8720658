#pragma once

#include "ui/Decoration.h"
#include "ui/DeviceBox.h"
#include "ui/ListBox.h"
#include "ui/MainWindowLayout.h"
#include "ui/MouseUpCheckBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <array>

namespace quorvane {

// The class each kind of control of the table is made as.
template <ControlKind kind> struct ControlClassOf;
template <> struct ControlClassOf<ControlKind::Frame> { using type = Decoration; };
template <> struct ControlClassOf<ControlKind::CaptionBox> { using type = Decoration; };
template <> struct ControlClassOf<ControlKind::Caption> { using type = QLabel; };
template <> struct ControlClassOf<ControlKind::List> { using type = ListBox; };
template <> struct ControlClassOf<ControlKind::DeviceBox> { using type = DeviceBox; };
template <> struct ControlClassOf<ControlKind::ActiveBox> { using type = MouseUpCheckBox; };
template <> struct ControlClassOf<ControlKind::TestButton> { using type = QPushButton; };
template <> struct ControlClassOf<ControlKind::Button> { using type = QPushButton; };
template <> struct ControlClassOf<ControlKind::Indicator> { using type = QGroupBox; };

// The class of a control, by its kind in the table.
template <ControlId id> using ControlClass = typename ControlClassOf<RowOf(id).kind>::type;

// The main window's controls, made from the table as children of the window: placed, named for
// the screen reader, captions tied to their controls, in the table's tab order. They are made in
// the table's order, so the decoration made first is drawn beneath the rest. Each is handed back
// by its id as the class its kind is made as; the window owns them.
class BuiltControls {
public:
    explicit BuiltControls(QWidget* window);

    template <ControlId id> ControlClass<id>* Get() const {
        return static_cast<ControlClass<id>*>(made_[IndexOf(id)]);
    }

private:
    std::array<QWidget*, kControlCount> made_{};
};

// A caption shows its text in a box as wide as the text and kCaptionHeight high.
void SetCaptionText(QLabel* caption, const QString& text);

} // namespace quorvane
