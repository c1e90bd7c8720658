#include "ui/ListBox.h"

#include <QSignalBlocker>
#include <QStyledItemDelegate>

namespace quorvane {

namespace {

// Every row as high as the list was told, whatever the font's line height.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(int rowHeight, QObject* parent)
        : QStyledItemDelegate(parent), rowHeight_(rowHeight) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight_};
    }

private:
    int rowHeight_;
};

} // namespace

ListBox::ListBox(int rowHeight, QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setItemDelegate(new RowDelegate(rowHeight, this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int ListBox::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// A row outside the list has no index: making it current clears the selection.
void ListBox::SetSelectedRow(int row) {
    const QSignalBlocker blocker(this);
    setCurrentRow(row);
    if (QListWidgetItem* selected = item(row))
        scrollToItem(selected);
}

QItemSelectionModel::SelectionFlags ListBox::selectionCommand(const QModelIndex& index,
                                                              const QEvent* event) const {
    const QItemSelectionModel::SelectionFlags flags = QListWidget::selectionCommand(index, event);
    if (flags == QItemSelectionModel::NoUpdate)
        return flags;
    // Clicks beside the rows and Ctrl+click or Ctrl+Space on the selected row would clear it.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return flags;
}

void ListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListWidget::selectionChanged(selected, deselected);
    // The program's own selections run with signals blocked.
    if (!selected.isEmpty())
        emit UserSelected();
}

} // namespace quorvane
