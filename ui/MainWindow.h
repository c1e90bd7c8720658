#pragma once

#include "core/AssignmentMap.h"

#include <QWidget>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quorvane {

class DeviceBox;
class ListBox;
class MouseUpCheckBox;

// The main window: the slot list with one row per button, the editor of the selected slot,
// the indicator of the held combination, the test button, the device box and the commands.
// It edits the assignments it is given and binds nothing but its own controls: the commands
// it cannot carry out itself are raised as signals for the program to run.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(AssignmentMap& assignments, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The device box's entries, in device order: an entry's position is its device number.
    // No entry is selected afterwards.
    void ListDevices(const std::vector<std::string>& names);
    // Marks the device that opened; a number without an entry (-1) leaves none marked and
    // shows the box's prompt. Raises no DeviceChosen.
    void SelectDevice(int device);
    // The editor's value lists: "0" to "127" for both values, "1" to "16" for the channel.
    void FillValueLists();
    // After a preset load: row 0 selected, every row rendered with every toggle off, slot 0 in the
    // editor.
    void ShowLoadedPreset();
    void SetCaption(const std::string& caption);
    // The held combination: item index 0-14 marked, -1 none.
    void SetIndicator(int index);

    // The selected slot into the editor, with the editor's enabling; for a slot changed from
    // outside the editor.
    void ShowSelectedSlot();
    // The row's text from its slot (0-14); the selection stays.
    void RefreshSlotRow(std::size_t row);
    // The slot's release value (none: nothing is sent on release), with its row; for the slot
    // list's menu.
    void SetReleaseValue(std::size_t slot, std::optional<std::uint8_t> release);
    // Whether the slot's presses alternate between its message and its off message.
    void SetToggle(std::size_t slot, bool toggle);
    // The slot steps through the presets instead of sending its message, which is switched off
    // for it, or (None) no longer steps.
    void SetStep(std::size_t slot, PresetStep step);
    // The slot a long press of this one acts as; none: the press acts at once.
    void SetHold(std::size_t slot, std::optional<std::size_t> target);
    // A toggle's state as the press rule tells it; the row shows it.
    void ShowToggle(std::size_t slot, bool on);
    // The test button's command: raises TestSendRequested for the selected slot.
    void RequestTestSend();

signals:
    void LoadPresetRequested();
    void SavePresetRequested();
    void AboutRequested();
    void TestSendRequested(std::size_t slot);
    // The user changed the device box: an entry picked or reached with the arrow keys, or a
    // keystroke in its text, which leaves none selected (-1).
    void DeviceChosen(int device);
    // The window was closed: the program ends.
    void Closed();
    // The window wrote slot `slot` (0-14) of its assignments: an edit in the editor or the
    // slot list's menu.
    void AssignmentEdited(std::size_t slot);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Shift+F10 in the slot list opens its menu, as the menu key does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The editor into the selected slot, then its row text and value captions.
    void StoreEditor();
    // The value captions and the enabling of the second value list, from the slot's kind.
    void UpdateValueCaptions(const Assignment& slot);
    void BuildControls();
    void ConnectControls();
    // The slot of the selected row; none before the first preset load.
    std::optional<std::size_t> SelectedSlot() const;
    void ActiveBoxReleased();
    // The slot list's menu, on the selected row at `where` (the list's viewport): whether the
    // button sends a release message, and its value; whether it toggles or steps; what a long
    // press of it does.
    void ShowSlotMenu(const QPoint& where);
    void AskReleaseValue(std::size_t slot);
    void AskHoldButton(std::size_t slot);
    // After an edit of the slot from the window: its row, the editor where the edit changed
    // what it shows (showEditor) of the selected slot, and the news.
    void Edited(std::size_t slot, bool showEditor = false);

    AssignmentMap& assignments_;

    ListBox* slotList_ = nullptr;
    ListBox* kindList_ = nullptr;
    ListBox* channelList_ = nullptr;
    ListBox* data1List_ = nullptr;
    ListBox* data2List_ = nullptr;
    MouseUpCheckBox* activeBox_ = nullptr;
    QPushButton* testButton_ = nullptr;
    DeviceBox* deviceBox_ = nullptr;
    QGroupBox* indicator_ = nullptr;
    std::array<QRadioButton*, kAssignmentCount> indicatorItems_{};
    QPushButton* loadButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* aboutButton_ = nullptr;
    QLabel* data1Caption_ = nullptr;
    QLabel* data2Caption_ = nullptr;
    // Which toggles are on, as the press rule told.
    std::array<bool, kAssignmentCount> togglesOn_{};
};

} // namespace quorvane
