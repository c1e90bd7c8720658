#pragma once

#include <QListWidget>

namespace quorvane {

// A list as the editor needs it: rows of one fixed height, one selected row at most that the
// user cannot clear, and a signal raised by the user's selections only, never by the program's.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    // rowHeight: every row's height in pixels, whatever the font's line height.
    ListBox(int rowHeight, QWidget* parent);

    // -1 while no row is selected.
    int SelectedRow() const;

    // A row outside the list leaves no row selected. Raises no UserSelected; the row is
    // scrolled into view.
    void SetSelectedRow(int row);

signals:
    // The user selected a row, with the mouse or the keyboard.
    void UserSelected();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
};

} // namespace quorvane
