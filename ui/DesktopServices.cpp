/*
 * Asks and tells the user things through modal boxes built afresh for each call, so a call returns
 * only after its box's own event loop has ended. The message boxes carry the stored title, the
 * overwrite question and the file dialogs their own. Until a main window is set, and once it is
 * destroyed, parent_ is null and the boxes open without a parent.
 */
#include "ui/DesktopServices.h"

#include "ui/QtText.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace quorvane {

namespace {

void ShowBox(QMessageBox::Icon icon, const std::string& title, const std::string& text,
             QWidget* parent) {
    QMessageBox box(icon, ToQString(title), ToQString(text), QMessageBox::Ok, parent);
    box.exec();
}

// Escape answers No, but closing the box with its close box is no answer and lets the save go
// on; a plain QMessageBox would treat both as its escape button. A box ended from outside (the
// program quitting while it is open) gave no answer and overwrites nothing.
class OverwriteQuestion : public QMessageBox {
public:
    explicit OverwriteQuestion(QWidget* parent)
        : QMessageBox(QMessageBox::Warning, QStringLiteral("Warning"),
                      QStringLiteral("File exists. Overwrite ?"), QMessageBox::NoButton, parent) {
        yes_ = addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
        no_ = addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        setDefaultButton(yes_);
        setEscapeButton(no_);
    }

    bool Ask() {
        exec();
        // After Yes the second test holds. After the close box clickedButton is No, because the
        // base class puts the escape button there, so the flag decides. After No, Escape or a loop
        // ended from outside, both tests fail.
        return closedByBox_ || clickedButton() == yes_;
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        // Must run before the base handler, which fills in the escape button; a button already
        // clicked means the close box did not cause this close.
        if (clickedButton() == nullptr)
            closedByBox_ = true;
        QMessageBox::closeEvent(event);
    }

private:
    QPushButton* yes_ = nullptr;
    QPushButton* no_ = nullptr;
    bool closedByBox_ = false;
};

std::optional<std::string> AskPresetPath(QWidget* parent, const std::string& currentPreset,
                                         bool save) {
    QFileDialog dialog(parent,
                       save ? QStringLiteral("Save Preset") : QStringLiteral("Load Preset"));
    dialog.setNameFilter(QStringLiteral("Quorvane Presets (*.qv)"));
    // A name typed without a suffix gets this one: "show" is returned as "show.qv".
    dialog.setDefaultSuffix(QStringLiteral("qv"));
    dialog.setSizeGripEnabled(true);
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The command asks its own question before it overwrites.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!currentPreset.empty()) {
        const QFileInfo current(PathToQString(currentPreset));
        // For "/sets/a.qv" this sets "/sets", and selectFile then gets the bare "a.qv". When
        // loading, a file that is gone is not preselected, but its directory is still set.
        dialog.setDirectory(current.absolutePath());
        if (current.exists() || save)
            dialog.selectFile(current.fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return QStringToPath(files.front());
}

} // namespace

void DesktopServices::ShowMessage(const std::string& text) {
    ShowBox(QMessageBox::NoIcon, title_, text, parent_);
}

void DesktopServices::ShowError(const std::string& text) {
    ShowBox(QMessageBox::Critical, title_, text, parent_);
}

bool DesktopServices::ConfirmOverwrite() {
    return OverwriteQuestion(parent_).Ask();
}

std::optional<std::string> DesktopServices::AskLoadPath(const std::string& currentPreset) {
    return AskPresetPath(parent_, currentPreset, false);
}

std::optional<std::string> DesktopServices::AskSavePath(const std::string& currentPreset) {
    return AskPresetPath(parent_, currentPreset, true);
}

} // namespace quorvane
