/*
 * Builds a dialog around a list of the numbers from 0 to kMaxReleaseValue, in which a row's index
 * is the value it shows. OK or activating a row accepts the dialog, Cancel rejects it, and the
 * caller then reads the choice through Value.
 */
#include "ui/ReleaseValueDialog.h"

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
constexpr QSize kValueListSize{105, 113};

} // namespace

ReleaseValueDialog::ReleaseValueDialog(const QString& caption, int current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("releaseValueDialog"));
    setWindowTitle(ToQString(kReleaseDialogTitle));
    if (parent != nullptr)
        setFont(parent->font());

    auto* label = new QLabel(caption, this);
    label->setObjectName(QStringLiteral("releaseValueCaption"));
    values_ = new ListBox(kRowHeight, this);
    values_->setObjectName(QStringLiteral("releaseValueList"));
    values_->setFixedSize(kValueListSize);
    values_->setAccessibleName(caption);
    for (int value = 0; value <= kMaxReleaseValue; ++value)
        values_->addItem(QString::number(value));
    // Rows are added in rising order from 0, so value 64 is row 64 and needs no conversion.
    values_->SetSelectedRow(current);
    label->setBuddy(values_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(values_, &QListWidget::itemActivated, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    // Ties the dialog to its layout's size hint, so the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(label);
    layout->addWidget(values_, 0, Qt::AlignHCenter);
    layout->addWidget(buttons);
    values_->setFocus();
}

int ReleaseValueDialog::Value() const {
    // Cancel doesn't clear the selection, so the dialog's result has to be checked before this
    // value is used.
    return values_->SelectedRow();
}

} // namespace quorvane
