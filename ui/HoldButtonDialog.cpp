/*
 * Lets the user pick one button number from a list for a slot, with the slot's own number greyed
 * out. The constructor builds the list and selects a starting row; Ok or activating a row accepts
 * the dialog. Target then reads the selection back as a zero-based index, one below the number
 * shown.
 */
#include "ui/HoldButtonDialog.h"

#include "core/AssignmentMap.h"
#include "ui/ListBox.h"
#include "ui/MainWindowLayout.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane {

namespace {

// As wide as the kind list and as high as the value lists, so the rows read as the editor's do.
constexpr QSize kButtonListSize{105, 113};

} // namespace

HoldButtonDialog::HoldButtonDialog(std::size_t slot, std::optional<std::size_t> current,
                                   QWidget* parent)
    : QDialog(parent), slot_(slot) {
    setObjectName(QStringLiteral("holdButtonDialog"));
    setWindowTitle(ToQString(kHoldDialogTitle));
    // A dialog is a window of its own, and Qt does not pass the parent's font on to windows.
    if (parent != nullptr)
        setFont(parent->font());

    const QString caption = ToQString(HoldCaption(slot));
    auto* label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("holdButtonCaption"));
    buttons_ = new ListBox(kRowHeight, this);
    buttons_->setObjectName(QStringLiteral("holdButtonList"));
    buttons_->setFixedSize(kButtonListSize);
    buttons_->setAccessibleName(caption);
    for (std::size_t n = 1; n <= kAssignmentCount; ++n)
        buttons_->addItem(QString::number(n));
    // A button held cannot act as itself.
    QListWidgetItem* own = buttons_->item(static_cast<int>(slot));
    // The slot must be below kAssignmentCount, or there is no item here to change.
    own->setFlags(own->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    // Never starts on the disabled row: with no current target, slot 0 starts at row 1 (shown as
    // 2), any other slot at row 0.
    const std::size_t first = current && *current != slot ? *current : (slot == 0 ? 1 : 0);
    buttons_->SetSelectedRow(static_cast<int>(first));
    label->setBuddy(buttons_);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons_, &QListWidget::itemActivated, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(label);
    layout->addWidget(buttons_, 0, Qt::AlignHCenter);
    layout->addWidget(box);
    buttons_->setFocus();
}

// Looks only at the selection, not at whether the dialog was accepted, so the caller checks that
// first.
std::optional<std::size_t> HoldButtonDialog::Target() const {
    const int row = buttons_->SelectedRow();
    if (row < 0 || static_cast<std::size_t>(row) == slot_ ||
        static_cast<std::size_t>(row) >= kAssignmentCount)
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

} // namespace quorvane
