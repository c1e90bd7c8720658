#pragma once

#include <QComboBox>
#include <string>
#include <vector>

namespace quorvane {

// The device box: an editable drop-down of the MIDI outputs, where an entry's position is its
// device number. The user changes the output in three ways only: an entry picked from the list,
// the arrow keys, and each keystroke in its text, which names no device (-1, the program's own
// port) even when it spells an entry's name. A wheel over the closed box, and the end of typing
// (Enter, or the focus leaving), change nothing.
class DeviceBox : public QComboBox {
    Q_OBJECT
public:
    // prompt: the text shown while no entry is selected.
    DeviceBox(QString prompt, QWidget* parent);

    // The entries, in device order, in place of those there were; none is selected afterwards.
    // Raises no DeviceChosen.
    void ListDevices(const std::vector<std::string>& names);
    // Marks the device's entry; a number without one (-1, the program's own port) shows the
    // prompt. Raises no DeviceChosen.
    void SelectDevice(int device);

signals:
    // The user changed the output: the selected entry, -1 when none is.
    void DeviceChosen(int device);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void ShowPrompt();
    void TextEdited();

    QString prompt_;
};

} // namespace quorvane
