#include "ui/DeviceBox.h"

#include "ui/QtText.h"

#include <QLineEdit>
#include <QSignalBlocker>
#include <QWheelEvent>

namespace quorvane {

DeviceBox::DeviceBox(QString prompt, QWidget* parent)
    : QComboBox(parent), prompt_(std::move(prompt)) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setCompleter(nullptr);
    // When editing ends, Qt selects the entry whose name the text spells and reports it as
    // picked; the typed text stays a text.
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    connect(this, &QComboBox::activated, this, [this] { emit DeviceChosen(currentIndex()); });
    connect(lineEdit(), &QLineEdit::textEdited, this, &DeviceBox::TextEdited);
    ShowPrompt();
}

void DeviceBox::ListDevices(const std::vector<std::string>& names) {
    const QSignalBlocker blocker(this);
    clear();
    for (const std::string& name : names)
        addItem(ToQString(name));
    ShowPrompt();
}

void DeviceBox::SelectDevice(int device) {
    const QSignalBlocker blocker(this);
    if (device >= 0 && device < count())
        setCurrentIndex(device);
    else
        ShowPrompt();
}

// A closed box takes no wheel: a stray notch on stage would switch the output unseen.
void DeviceBox::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void DeviceBox::ShowPrompt() {
    setCurrentIndex(-1);
    setEditText(prompt_);
}

// Typing leaves no entry selected: the text names no device.
void DeviceBox::TextEdited() {
    if (currentIndex() != -1) {
        QLineEdit* edit = lineEdit();
        const QString text = edit->text();
        const int cursor = edit->cursorPosition();
        const QSignalBlocker blocker(this);
        setCurrentIndex(-1);
        setEditText(text);
        edit->setCursorPosition(cursor);
    }
    emit DeviceChosen(currentIndex());
}

} // namespace quorvane
