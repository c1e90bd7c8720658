#pragma once

#include <QDialog>
#include <QString>

namespace quorvane {

class ListBox;

// Asks for the value a button's release message sends, 0 to 127, from a list like the editor's
// value lists: a click or the arrow keys select a row, OK, Enter or a double click takes it.
class ReleaseValueDialog final : public QDialog {
    Q_OBJECT
public:
    // caption: what the value is, over the list; current: the row selected at first.
    ReleaseValueDialog(const QString& caption, int current, QWidget* parent);

    // The selected row, -1 for none.
    int Value() const;

private:
    ListBox* values_ = nullptr;
};

} // namespace quorvane
