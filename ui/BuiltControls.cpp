/*
 * Turns the rows of kMainWindowControls into widgets in several passes. The first makes, describes
 * and places each control and files it under its id. The later ones tie captions to their controls
 * and chain the tab order; they look controls up by id, so they can start only once the first pass
 * has filled made_.
 */
#include "ui/BuiltControls.h"

#include "ui/QtText.h"

#include <QLineEdit>
#include <algorithm>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

// A control of that kind, of the class the kind is made as.
template <ControlKind kind, class... Arguments> QWidget* Make(Arguments&&... arguments) {
    // The class comes from the same ControlClassOf that Get casts to, so the static_cast there
    // meets the type made here.
    return new typename ControlClassOf<kind>::type(std::forward<Arguments>(arguments)...);
}

QWidget* MakeControl(const ControlRow& row, QWidget* parent) {
    const QString text = ToQString(row.text);
    switch (row.kind) {
    case ControlKind::Frame:
        return Make<ControlKind::Frame>(Decoration::Kind::Frame, parent);
    case ControlKind::CaptionBox:
        return Make<ControlKind::CaptionBox>(Decoration::Kind::CaptionBox, parent);
    case ControlKind::Caption:
        return Make<ControlKind::Caption>(text, parent);
    case ControlKind::List:
        return Make<ControlKind::List>(kRowHeight, parent);
    case ControlKind::DeviceBox:
        return Make<ControlKind::DeviceBox>(text, parent);
    case ControlKind::ActiveBox:
        return Make<ControlKind::ActiveBox>(parent);
    case ControlKind::TestButton:
        return Make<ControlKind::TestButton>(text, parent);
    case ControlKind::Button:
        return Make<ControlKind::Button>(text, parent);
    case ControlKind::Indicator:
        return Make<ControlKind::Indicator>(text, parent);
    }
    return nullptr;
}

void Describe(QWidget* control, const ControlRow& row) {
    control->setObjectName(ToQString(row.name));
    // An editable box gives its text as its name; the edit field, which holds the focus, is
    // what a screen reader names.
    if (auto* box = qobject_cast<DeviceBox*>(control)) {
        box->lineEdit()->setAccessibleName(ToQString(row.accessibleName));
        box->lineEdit()->setAccessibleDescription(ToQString(row.accessibleDescription));
    }
    // An empty name is not set, which leaves Qt to derive one, such as a button's from its text.
    if (!row.accessibleName.empty())
        control->setAccessibleName(ToQString(row.accessibleName));
    if (!row.accessibleDescription.empty())
        control->setAccessibleDescription(ToQString(row.accessibleDescription));
}

} // namespace

BuiltControls::BuiltControls(QWidget* window) {
    for (const ControlRow& row : kMainWindowControls) {
        QWidget* control = MakeControl(row, window);
        Describe(control, row);
        // Outside a dialog autoDefault is off unless set; with it, Enter presses the focused
        // button as Space does.
        if (auto* button = qobject_cast<QPushButton*>(control))
            button->setAutoDefault(true);
        if (auto* caption = qobject_cast<QLabel*>(control)) {
            // Only the corner of a caption's place is used; the size follows from its text.
            caption->move(row.place.topLeft());
            SetCaptionText(caption, caption->text());
        } else {
            control->setGeometry(row.place);
        }
        made_[IndexOf(row.id)] = control;
    }
    // A screen reader reads a caption with the control it stands over.
    for (const ControlRow& row : kMainWindowControls)
        if (row.captionOf)
            static_cast<QLabel*>(made_[IndexOf(row.id)])->setBuddy(made_[IndexOf(*row.captionOf)]);

    std::vector<const ControlRow*> ordered;
    for (const ControlRow& row : kMainWindowControls)
        if (row.tabOrder > 0)
            ordered.push_back(&row);
    // Rows with orders 3, 1 and 2 are sorted to 1, 2, 3 and then linked as the pairs 1-2 and 2-3;
    // fewer than two rows link nothing.
    std::sort(ordered.begin(), ordered.end(),
              [](const ControlRow* a, const ControlRow* b) { return a->tabOrder < b->tabOrder; });
    for (std::size_t i = 1; i < ordered.size(); ++i)
        QWidget::setTabOrder(made_[IndexOf(ordered[i - 1]->id)], made_[IndexOf(ordered[i]->id)]);
}

void SetCaptionText(QLabel* caption, const QString& text) {
    caption->setText(text);
    // Measured in the font the caption has now, so a later font change needs another call.
    caption->resize(caption->fontMetrics().horizontalAdvance(text), kCaptionHeight);
}

} // namespace quorvane
