// The main window's slot list and editor: rows, enabling, captions, the Active box, the
// indicator, the test button and the device box.

#include "UiFixture.h"
#include "storage/Preset.h"
#include "ui/ListBox.h"
#include "ui/MouseUpCheckBox.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The row must exist. It is scrolled into view first, since its rectangle is relative to the
// viewport and a click outside that would miss it.
void ClickRow(ListBox* list, int row, Qt::KeyboardModifiers modifiers = {}) {
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualItemRect(item).center());
}

// A fixed point near the upper left corner. The default would be the widget's centre, and a check
// box ignores clicks beside its tick and label.
void ClickBox(const MainWindowControls& ui, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(ui.activeBox, button, {}, QPoint(8, 8));
}

QString RowText(const MainWindowControls& ui, int row) {
    return ui.slotList->item(row)->text();
}

// The second data list is left out, because its enabling also depends on the kind. Tests check it
// separately.
bool EditorEnabled(const MainWindowControls& ui) {
    return ui.kindList->isEnabled() && ui.data1List->isEnabled() && ui.channelList->isEnabled() &&
           ui.testButton->isEnabled();
}

// Not the opposite of EditorEnabled(): with some controls on and others off, both return false, so
// a half-updated editor fails either check.
bool EditorDisabled(const MainWindowControls& ui) {
    return !ui.kindList->isEnabled() && !ui.data1List->isEnabled() &&
           !ui.channelList->isEnabled() && !ui.testButton->isEnabled();
}

} // namespace

// Each test builds its own ProgramRig, starts the program and works the real controls with mouse
// and key events. It then compares three things that can differ: what the controls show, what
// rig.state.assignments holds, and what the recorded MIDI output received.
class EditorTest : public QObject {
    Q_OBJECT

private slots:
    void everySlotOffShowsNumbersAndGreysTheEditor();
    void tickingTheBoxWithTheMouseActivatesTheSlot();
    void kindDecidesCaptionsSecondListAndRowForm();
    void clearingTheTickKeepsTheAssignment();
    void fieldWithoutARowShowsNoSelectionAndStores255();
    void spaceTogglesTheTickAndStoresNothing();
    void otherButtonsReleaseStoreTheTickAsItStands();
    void arrowKeysShowSlotsAndStoreEveryStep();
    void programmaticRowsScrollIntoViewAndStoreNothing();
    void userCannotClearASelection();
    void indicatorMarksTheCombination();
    void testButtonSendsTheSelectedActiveSlotOnce();
    void deviceBoxReopensOnUserChangesOnly();
    void wheelOverTheDeviceBoxChangesNothing_data();
    void wheelOverTheDeviceBoxChangesNothing();
    void typedDeviceNameStaysOnTheOwnPort_data();
    void typedDeviceNameStaysOnTheOwnPort();
    void deviceBoxShowsTheOpenedDeviceOrItsPrompt_data();
    void deviceBoxShowsTheOpenedDeviceOrItsPrompt();

private:
    // Goes through a real file and the program's own loader, then tells the window. The rig must
    // have been started, since the window is used. Showing a preset selects the first slot again,
    // and the tests below rely on that.
    void LoadText(ProgramRig& rig, const QByteArray& preset) {
        const QString path = rig.PathOf(QStringLiteral("edit.qv"));
        WriteFile(path, preset);
        rig.state.assignments = LoadPreset(Local(path), rig.files);
        rig.program->Window().ShowLoadedPreset();
    }
};

void EditorTest::everySlotOffShowsNumbersAndGreysTheEditor() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);

    // Row 0 is slot 1, the slot of pedal combination 1, so a row's number is one more than its
    // index. An inactive row shows nothing else.
    for (int row = 0; row < 15; ++row)
        QCOMPARE(RowText(ui, row), QString::number(row + 1));
    QCOMPARE(ui.slotList->SelectedRow(), 0);
    QVERIFY(!ui.activeBox->isChecked());
    QCOMPARE(ui.kindList->currentItem()->text(), QStringLiteral("Note Off"));
    QCOMPARE(ui.kindList->SelectedRow(), 0);
    QCOMPARE(ui.channelList->SelectedRow(), 0);
    // Channels are stored from 0 and shown from 1.
    QCOMPARE(ui.channelList->item(0)->text(), QStringLiteral("1"));
    QCOMPARE(ui.data1List->SelectedRow(), 0);
    QCOMPARE(ui.data2List->SelectedRow(), 0);
    QCOMPARE(ui.data1Caption->text(), QStringLiteral("Note"));
    QCOMPARE(ui.data2Caption->text(), QStringLiteral("Velocity"));
    QVERIFY(EditorDisabled(ui));
    QVERIFY(!ui.data2List->isEnabled());
    // These stay usable on an inactive slot. Without the Active box and the slot list there would
    // be no way to get out of that state.
    for (QWidget* alwaysOn : std::initializer_list<QWidget*>{
             ui.activeBox, ui.deviceBox, ui.loadButton, ui.saveButton, ui.aboutButton, ui.slotList})
        QVERIFY2(alwaysOn->isEnabled(), qPrintable(alwaysOn->objectName()));
    QVERIFY(!ui.indicator->isEnabled());
    // One row for each value of a MIDI data byte, 0 to 127, so a row's index is its value.
    QCOMPARE(ui.data1List->count(), 128);
    QCOMPARE(ui.data2List->item(127)->text(), QStringLiteral("127"));
    QCOMPARE(ui.channelList->count(), 16);
}

void EditorTest::tickingTheBoxWithTheMouseActivatesTheSlot() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);

    // The slot has to be chosen before the box is clicked, because the tick is stored to the
    // selected slot.
    ClickRow(ui.slotList, 2);
    ClickBox(ui);

    QCOMPARE(RowText(ui, 2), QStringLiteral("3 -[ Note Off ]-[ 1 ]-[ 0 ]-[ 0 ]"));
    QVERIFY(ui.activeBox->isChecked());
    QVERIFY(EditorEnabled(ui));
    QVERIFY(ui.data2List->isEnabled());
    QCOMPARE(rig.state.assignments.At(2).active, 1);
    // The status is 0x80 + 16 * kind + channel. Kind 0 on channel 0 gives 0x80.
    QCOMPARE(rig.state.assignments.Status(2), 0x80);
    // The row next to it must not change along with it.
    QCOMPARE(RowText(ui, 1), QStringLiteral("2"));
}

void EditorTest::kindDecidesCaptionsSecondListAndRowForm() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // The section number is the slot's index, so Button1 is the second row. Channel 9 is shown as
    // 10, while Par1 and Par2 are shown as stored.
    LoadText(rig, "[Button1]\nActive=1\nChannel=9\nPar1=10\nPar2=5\nMessage=1\n");
    ClickRow(ui.slotList, 1);
    QCOMPARE(RowText(ui, 1), QStringLiteral("2 -[ Note On ]-[ 10 ]-[ 10 ]-[ 5 ]"));

    ClickRow(ui.kindList, 4); // Program Change
    QCOMPARE(ui.data1Caption->text(), QStringLiteral("Number"));
    QCOMPARE(ui.data2Caption->text(), QString());
    QVERIFY(!ui.data2List->isEnabled());
    // The greyed list keeps its selection. Every store reads it, so clearing it would lose the
    // value for kinds that do use it.
    QCOMPARE(ui.data2List->SelectedRow(), 5);
    QCOMPARE(RowText(ui, 1), QStringLiteral("2 -[ Program ]-[ 10 ]-[ 10 ]"));
    // 0x80 + 16 * 4 + 9 = 0xC9.
    QCOMPARE(rig.state.assignments.Status(1), 0xC9);
    // The value 5 survives a kind that has no second data byte, and it shows up again once the
    // kind is changed below.
    QCOMPARE(rig.state.assignments.At(1).data2, 5);

    ClickRow(ui.kindList, 2); // Controller Change
    QCOMPARE(ui.data1Caption->text(), QStringLiteral("Number"));
    QCOMPARE(ui.data2Caption->text(), QStringLiteral("Value"));
    QVERIFY(ui.data2List->isEnabled());
    QCOMPARE(RowText(ui, 1), QStringLiteral("2 -[ Controller ]-[ 10 ]-[ 10 ]-[ 5 ]"));
    // 0x80 + 16 * 2 + 9 = 0xB9.
    QCOMPARE(rig.state.assignments.Status(1), 0xB9);

    ClickRow(ui.kindList, 3); // Poly Pressure
    QCOMPARE(ui.data1Caption->text(), QStringLiteral("Note"));
    QCOMPARE(ui.data2Caption->text(), QStringLiteral("Velocity"));
    QCOMPARE(RowText(ui, 1), QStringLiteral("2 -[ Poly Pressure ]-[ 10 ]-[ 10 ]-[ 5 ]"));

    // An inactive slot's captions still follow its kind; its second list stays greyed.
    LoadText(rig, "[Button0]\nActive=0\nMessage=2\n[Button1]\nActive=0\nMessage=4\n");
    // Kind 2 of the first slot, which the load has selected, not the Poly Pressure shown before
    // it.
    QCOMPARE(ui.data1Caption->text(), QStringLiteral("Number"));
    QCOMPARE(ui.data2Caption->text(), QStringLiteral("Value"));
    QVERIFY(!ui.data2List->isEnabled());
    ClickRow(ui.slotList, 1);
    // Kind 4 has no second value, so the caption is empty even though the slot is off.
    QCOMPARE(ui.data2Caption->text(), QString());
    QVERIFY(EditorDisabled(ui));

    // A kind above the five has no name of its own and takes the five-field form.
    LoadText(rig, "[Button0]\nActive=1\nMessage=7\n");
    // The keys left out of the section read as 0, hence channel 1 and two zeros.
    QCOMPARE(RowText(ui, 0), QStringLiteral("1 -[ Unknown ]-[ 1 ]-[ 0 ]-[ 0 ]"));
    // The list has rows for kinds 0 to 4 only, so 7 selects none.
    QCOMPARE(ui.kindList->SelectedRow(), -1);
    QCOMPARE(ui.data1Caption->text(), QStringLiteral("Note"));
}

void EditorTest::clearingTheTickKeepsTheAssignment() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    LoadText(rig, "[Button0]\nActive=1\nChannel=3\nPar1=64\nPar2=90\nMessage=2\n");
    QVERIFY(EditorEnabled(ui));

    ClickBox(ui);
    QCOMPARE(RowText(ui, 0), QStringLiteral("1"));
    QVERIFY(EditorDisabled(ui));
    QVERIFY(!ui.data2List->isEnabled());
    // A copy taken while the slot is off, which the next click on the box does not alter.
    const Assignment off = rig.state.assignments.At(0);
    QCOMPARE(off.active, 0);
    QCOMPARE(off.channel, 3);
    QCOMPARE(off.kind, 2);
    QCOMPARE(off.data1, 64);
    QCOMPARE(off.data2, 90);

    ClickBox(ui);
    // Everything comes back from the stored fields: kind 2, channel 3 shown as 4, and the data 64
    // and 90.
    QCOMPARE(RowText(ui, 0), QStringLiteral("1 -[ Controller ]-[ 4 ]-[ 64 ]-[ 90 ]"));
    QVERIFY(EditorEnabled(ui));
    QVERIFY(ui.data2List->isEnabled());
}

void EditorTest::fieldWithoutARowShowsNoSelectionAndStores255() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // Channel 20 has no row, as the list ends at stored channel 15.
    LoadText(rig, "[Button0]\nActive=1\nChannel=20\nPar1=60\nPar2=100\nMessage=1\n");

    QCOMPARE(RowText(ui, 0), QStringLiteral("1 -[ Note On ]-[ 21 ]-[ 60 ]-[ 100 ]"));
    QCOMPARE(ui.channelList->SelectedRow(), -1);
    QCOMPARE(rig.state.assignments.At(0).channel, 20); // showing it stored nothing

    // A click in any list stores the whole editor, not just that list's field. The channel list
    // has no selection, and its -1 becomes 255 in a field of 8 bits.
    ClickRow(ui.data1List, 64);
    QCOMPARE(rig.state.assignments.At(0).channel, 255);
    QCOMPARE(rig.state.assignments.At(0).data1, 64);
    // The row adds 1 to the stored channel, so 255 is shown as 256.
    QCOMPARE(RowText(ui, 0), QStringLiteral("1 -[ Note On ]-[ 256 ]-[ 64 ]-[ 100 ]"));
    QCOMPARE(ui.channelList->SelectedRow(), -1);
}

void EditorTest::spaceTogglesTheTickAndStoresNothing() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // The key below needs the focus, which a widget gets only in an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ui.activeBox->setFocus();

    // A key toggles the tick, but the store hangs on a mouse button's release. The state, the row
    // and the enabling therefore stay as they were.
    QTest::keyClick(ui.activeBox, Qt::Key_Space);
    QVERIFY(ui.activeBox->isChecked());
    QCOMPARE(rig.state.assignments.At(0).active, 0);
    QCOMPARE(RowText(ui, 0), QStringLiteral("1"));
    QVERIFY(EditorDisabled(ui));

    // Choosing another slot before any store shows that slot's own tick: the toggle is lost.
    ClickRow(ui.slotList, 1);
    // Leaving the slot and coming back fills the box from the stored assignment, which was never
    // changed.
    ClickRow(ui.slotList, 0);
    QVERIFY(!ui.activeBox->isChecked());
    QCOMPARE(rig.state.assignments.At(0).active, 0);
}

void EditorTest::otherButtonsReleaseStoreTheTickAsItStands() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Right button: no toggle, but the store and the refresh run.
    ClickBox(ui, Qt::RightButton);
    // The tick was off before the click, so storing it as it stands leaves the slot inactive.
    QVERIFY(!ui.activeBox->isChecked());
    QCOMPARE(rig.state.assignments.At(0).active, 0);

    ui.activeBox->setFocus();
    QTest::keyClick(ui.activeBox, Qt::Key_Space);
    // The middle button does not toggle either. Its release stores the tick that Space set, which
    // turns the slot on and enables the editor.
    ClickBox(ui, Qt::MiddleButton);
    QVERIFY(ui.activeBox->isChecked());
    QCOMPARE(rig.state.assignments.At(0).active, 1);
    QCOMPARE(RowText(ui, 0), QStringLiteral("1 -[ Note Off ]-[ 1 ]-[ 0 ]-[ 0 ]"));
    QVERIFY(EditorEnabled(ui));

    // A Space toggle stored from a list leaves the enabling as it was.
    QTest::keyClick(ui.activeBox, Qt::Key_Space);
    // The list's store includes the cleared tick, so the slot goes off and its row shrinks to the
    // number. The enabling is renewed by the box and by choosing a slot, not by this store.
    ClickRow(ui.data1List, 3);
    QCOMPARE(rig.state.assignments.At(0).active, 0);
    QCOMPARE(rig.state.assignments.At(0).data1, 3);
    QCOMPARE(RowText(ui, 0), QStringLiteral("1"));
    QVERIFY(EditorEnabled(ui));
}

void EditorTest::arrowKeysShowSlotsAndStoreEveryStep() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    LoadText(rig, "[Button1]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n");
    QVERIFY(QTest::qWaitForWindowActive(&window));

    ui.slotList->setFocus();
    // Moving with the keys shows a slot just as a click does: its tick and its data appear without
    // anything being stored.
    QTest::keyClick(ui.slotList, Qt::Key_Down);
    QCOMPARE(ui.slotList->SelectedRow(), 1);
    QVERIFY(ui.activeBox->isChecked());
    QCOMPARE(ui.data1List->SelectedRow(), 60);

    ui.data1List->setFocus();
    std::vector<int> stored;
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(ui.data1List, Qt::Key_Down);
        // Read after each key press. A program that stored only when the movement ended would pass
        // a check of the last value alone.
        stored.push_back(rig.state.assignments.At(1).data1);
    }
    QCOMPARE(stored, (std::vector<int>{61, 62, 63}));
    QCOMPARE(RowText(ui, 1), QStringLiteral("2 -[ Note On ]-[ 1 ]-[ 63 ]-[ 100 ]"));

    ui.slotList->setFocus();
    QTest::keyClick(ui.slotList, Qt::Key_Up);
    QCOMPARE(ui.slotList->SelectedRow(), 0);
    QVERIFY(!ui.activeBox->isChecked());
    // The first slot's own 0 replaces the 63 of the slot just left.
    QCOMPARE(ui.data1List->SelectedRow(), 0);
}

void EditorTest::programmaticRowsScrollIntoViewAndStoreNothing() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // Values near the ends of the lists, whose rows are out of sight unless the list is scrolled
    // to them.
    LoadText(rig, "[Button0]\nActive=1\nChannel=15\nPar1=120\nPar2=127\nMessage=0\n");

    for (ListBox* list : {ui.data1List, ui.data2List, ui.channelList}) {
        // The row has to lie wholly inside the viewport, so a partly visible one fails.
        const QRect row = list->visualItemRect(list->item(list->SelectedRow()));
        QVERIFY2(list->viewport()->rect().contains(row), qPrintable(list->objectName()));
    }
    QCOMPARE(rig.state.assignments.At(0).data1, 120);

    // Re-rendering a row keeps the selection.
    ClickRow(ui.slotList, 4);
    // One refresh of the selected row and one of another, since either could move the selection.
    window.RefreshSlotRow(4);
    window.RefreshSlotRow(0);
    QCOMPARE(ui.slotList->SelectedRow(), 4);

    // A row out of range leaves no selection.
    ui.data1List->SetSelectedRow(128);
    QCOMPARE(ui.data1List->SelectedRow(), -1);
    ui.data1List->SetSelectedRow(-1);
    QCOMPARE(ui.data1List->SelectedRow(), -1);
}

void EditorTest::userCannotClearASelection() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    LoadText(rig, "[Button0]\nActive=1\nMessage=1\n");
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // In a list that toggles on Ctrl, the second click on the same row would clear it.
    ClickRow(ui.slotList, 3, Qt::ControlModifier);
    ClickRow(ui.slotList, 3, Qt::ControlModifier);
    QCOMPARE(ui.slotList->SelectedRow(), 3);

    ClickRow(ui.slotList, 0);
    // Beside the rows: the kind list has room under its five rows.
    QTest::mouseClick(ui.kindList->viewport(), Qt::LeftButton, {},
                      QPoint(10, ui.kindList->viewport()->height() - 3));
    QCOMPARE(ui.kindList->SelectedRow(), 1);
    ui.kindList->setFocus();
    // Ctrl+Space toggles the current row in Qt's usual selection handling.
    QTest::keyClick(ui.kindList, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(ui.kindList->SelectedRow(), 1);
    // None of the attempts stored a kind of "nothing selected" either.
    QCOMPARE(rig.state.assignments.At(0).kind, 1);
}

void EditorTest::indicatorMarksTheCombination() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    QCOMPARE(ui.indicator->title(), QStringLiteral("Buttons"));

    // Collects the number of every marked item, so a second mark left behind fails the comparison
    // just as a missing one does.
    auto marked = [&ui] {
        std::vector<int> items;
        for (QRadioButton* item : ui.indicatorItems)
            if (item->isChecked())
                items.push_back(item->text().toInt());
        return items;
    };
    QCOMPARE(marked(), std::vector<int>{});

    // Bit 0 is pedal 1, so 0x0006 is pedals 2 and 3 together, and 2 + 4 = 6.
    rig.HoldPedals(0x0006); // combination 6
    QCOMPARE(marked(), std::vector<int>{6});
    // "6" sits in the second column, bottom row.
    QCOMPARE(ui.indicatorItems[5]->x(), ui.indicatorItems[3]->x());
    QCOMPARE(ui.indicatorItems[5]->y(), ui.indicatorItems[2]->y());
    QVERIFY(ui.indicatorItems[5]->x() > ui.indicatorItems[2]->x());

    // Letting all pedals go removes the mark and ends the latch, so that the next combination can
    // be taken.
    rig.HoldPedals(0x0000);
    QCOMPARE(marked(), std::vector<int>{});
    rig.HoldPedals(0x0001);
    QCOMPARE(marked(), std::vector<int>{1});

    // The indicator takes no input.
    QTest::mouseClick(ui.indicatorItems[14], Qt::LeftButton);
    QCOMPARE(marked(), std::vector<int>{1});
    // Still latched on combination 1: a pedal added changes nothing.
    rig.HoldPedals(0x0003);
    QCOMPARE(marked(), std::vector<int>{1});
}

void EditorTest::testButtonSendsTheSelectedActiveSlotOnce() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // The first slot sends 0x80 + 16 * 1 + 2 = 0x92, followed by 60 and 100. The second is
    // switched off for the check at the end.
    LoadText(rig, "[Button0]\nActive=1\nChannel=2\nPar1=60\nPar2=100\nMessage=1\n"
                  "[Button1]\nActive=0\nMessage=1\n");
    rig.HoldPedals(0x0004); // the pedals hold combination 4
    // Taken after the pedals were pressed, so only what the button sends is counted.
    const std::size_t before = rig.midiOut->Sent().size();

    // Slot 1 is selected while the pedals hold combination 4. The button sends the selected slot
    // and leaves the mark on 4.
    QTest::mouseClick(ui.testButton, Qt::LeftButton);
    QCOMPARE(rig.midiOut->Sent().size(), before + 1);
    QCOMPARE(rig.midiOut->Sent().back(), (std::vector<std::uint8_t>{0x92, 60, 100}));
    QVERIFY(ui.indicatorItems[3]->isChecked());
    // The pedals stay latched on combination 4: a pedal added sends nothing.
    rig.HoldPedals(0x0005);
    QCOMPARE(rig.midiOut->Sent().size(), before + 1);
    QVERIFY(ui.indicatorItems[3]->isChecked());

    QVERIFY(QTest::qWaitForWindowActive(&window));
    ui.testButton->setFocus();
    QTest::keyClick(ui.testButton, Qt::Key_Space);
    QTest::keyClick(ui.testButton, Qt::Key_Return);
    // One send from the click, one from Space and one from Return.
    QCOMPARE(rig.midiOut->Sent().size(), before + 3);

    // An inactive slot greys the button; a click on it sends nothing.
    ClickRow(ui.slotList, 1);
    QVERIFY(!ui.testButton->isEnabled());
    QTest::mouseClick(ui.testButton, Qt::LeftButton);
    // Asks the window directly, past the greyed button, to show that an inactive slot is refused
    // there as well.
    window.RequestTestSend();
    QCOMPARE(rig.midiOut->Sent().size(), before + 3);
}

void EditorTest::deviceBoxReopensOnUserChangesOnly() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    QCOMPARE(ui.deviceBox->count(), 2);
    QCOMPARE(ui.deviceBox->itemText(1), QStringLiteral("Synth B"));
    QVERIFY(ui.deviceBox->isEditable());
    // The start-up selection of the opened device opened nothing again.
    QCOMPARE(rig.midiOut->calls, (std::vector<std::string>{"list", "open 0"}));
    QCOMPARE(ui.deviceBox->currentIndex(), 0);
    QCOMPARE(ui.deviceBox->currentText(), QStringLiteral("Synth A"));

    QVERIFY(QTest::qWaitForWindowActive(&window));
    ui.deviceBox->setFocus();
    // A key press in the closed box is a choice by the user, so the device is opened at once.
    QTest::keyClick(ui.deviceBox, Qt::Key_Down);
    QCOMPARE(rig.midi->Device(), 1);
    // PageUp and PageDown move one entry, as the arrow keys do (readme.txt says so).
    QTest::keyClick(ui.deviceBox, Qt::Key_PageUp);
    QCOMPARE(rig.midi->Device(), 0);
    QTest::keyClick(ui.deviceBox, Qt::Key_PageDown);
    QCOMPARE(rig.midi->Device(), 1);

    // Typing leaves no entry selected: every keystroke re-opens with -1.
    ui.deviceBox->lineEdit()->selectAll();
    QTest::keyClicks(ui.deviceBox->lineEdit(), QStringLiteral("xy"));
    QCOMPARE(ui.deviceBox->currentIndex(), -1);
    QCOMPARE(ui.deviceBox->currentText(), QStringLiteral("xy"));
    // The second keystroke keeps the own port as it stands.
    QCOMPARE(rig.midiOut->calls,
             (std::vector<std::string>{"list", "open 0", "open 1", "open 0", "open 1", "open -1"}));
    QCOMPARE(rig.services.asked, std::vector<Asked>{});

    // Choosing the entry of the open device again closes and re-opens it; a refused open
    // tells the user with the window's caption as title.
    rig.midiOut->refuseOpens = true;
    // Setting the index from code does not emit activated(), the signal of a user's choice, so it
    // is emitted by hand in the next line.
    ui.deviceBox->setCurrentIndex(1);
    emit ui.deviceBox->activated(1);
    QCOMPARE(rig.midiOut->calls.back(), std::string("open 1"));
    // Waits with the event loop running, as the message need not be there yet when the signal
    // returns.
    QTRY_COMPARE(rig.services.asked, (std::vector<Asked>{{"message", "Midi device 1 failed to open",
                                                          "Quorvanev1.1a (default)"}}));
}

// One notch of a real wheel over the closed box, whichever control has the focus.
void EditorTest::wheelOverTheDeviceBoxChangesNothing_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("notch");
    QTest::addColumn<bool>("boxFocused");
    // Qt counts 120 units for a notch, negative for down. Each row points at an entry that exists,
    // from 0 down to 1 and from 1 up to 0, so a box that did react would really change.
    QTest::newRow("down, slot list focused") << QByteArray("midi_device=0") << 0 << -120 << false;
    QTest::newRow("up, box focused") << QByteArray("midi_device=1") << 1 << 120 << true;
}

void EditorTest::wheelOverTheDeviceBoxChangesNothing() {
    QFETCH(QByteArray, settings);
    QFETCH(int, device);
    QFETCH(int, notch);
    QFETCH(bool, boxFocused);
    ProgramRig rig;
    // The settings are read at the start, so the file has to be written before Start().
    WriteFile(rig.PathOf(QStringLiteral("quorvane.ini")), "[Quorvane]\n" + settings + "\n");
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    (boxFocused ? static_cast<QWidget*>(ui.deviceBox) : ui.slotList)->setFocus();
    // Recorded after the start-up, whose own listing and open are not the wheel's doing.
    const std::vector<std::string> before = rig.midiOut->calls;
    const QString shown = ui.deviceBox->currentText();

    const QPointF inside = QRectF(ui.deviceBox->rect()).center();
    // The pixel delta is left empty and the notch goes into the angle delta, which is how an
    // ordinary mouse wheel reports itself.
    QWheelEvent wheel(inside, ui.deviceBox->mapToGlobal(inside), QPoint(), QPoint(0, notch),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Delivered directly and handled before the call returns, so the checks below need no waiting.
    QApplication::sendEvent(ui.deviceBox, &wheel);

    QCOMPARE(rig.midiOut->calls, before);
    QCOMPARE(rig.midi->Device(), device);
    QCOMPARE(ui.deviceBox->currentIndex(), device);
    QCOMPARE(ui.deviceBox->currentText(), shown);
}

// A typed name is text, not a choice: it stays on device -1 however the typing ends, even when
// it is the name of an entry.
void EditorTest::typedDeviceNameStaysOnTheOwnPort_data() {
    // The key that ends the typing, or 0 for a mouse click elsewhere.
    QTest::addColumn<int>("endKey");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Tab away") << int(Qt::Key_Tab);
    QTest::newRow("click on the slot list") << 0;
}

void EditorTest::typedDeviceNameStaysOnTheOwnPort() {
    QFETCH(int, endKey);
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ui.deviceBox->setFocus();
    ui.deviceBox->lineEdit()->selectAll();

    // Also the exact text of entry 1. An editable combo box would normally select a matching entry
    // when the typing ends.
    QTest::keyClicks(ui.deviceBox->lineEdit(), QStringLiteral("Synth B"));
    if (endKey != 0)
        QTest::keyClick(ui.deviceBox->lineEdit(), Qt::Key(endKey));
    else
        ClickRow(ui.slotList, 4);
    // Makes sure that these two endings really took the focus away, since losing it is what they
    // test.
    if (endKey == int(Qt::Key_Tab) || endKey == 0)
        QVERIFY(!ui.deviceBox->lineEdit()->hasFocus());

    // Every keystroke chose -1 again; the first one opened it, the others kept it.
    QCOMPARE(rig.midiOut->calls, (std::vector<std::string>{"list", "open 0", "open -1"}));
    QCOMPARE(rig.midi->Device(), -1);
    QCOMPARE(ui.deviceBox->currentIndex(), -1);
    QCOMPARE(ui.deviceBox->currentText(), QStringLiteral("Synth B"));
}

// After the start-up's open: the opened device's entry, or the prompt where it has none (the
// program's own port, -1, or a port that came after the listing, one past its end).
void EditorTest::deviceBoxShowsTheOpenedDeviceOrItsPrompt_data() {
    // The setting, the device that ends up open, the entry selected in the box and the text it
    // shows. Device and entry differ where a device has no entry.
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("shown");
    QTest::newRow("device 1") << QByteArray("midi_device=1") << 1 << 1 << "Synth B";
    QTest::newRow("own port") << QByteArray("midi_device=-1") << -1 << -1 << "Midi Devices:";
    // 65535 is -1 read as an unsigned number of 16 bits, so both spellings mean the own port.
    QTest::newRow("own port as 65535")
        << QByteArray("midi_device=65535") << -1 << -1 << "Midi Devices:";
    // The entries are 0 and 1. Device 2 is opened all the same, but there is nothing in the box to
    // select.
    QTest::newRow("one past the list") << QByteArray("midi_device=2") << 2 << -1 << "Midi Devices:";
}

void EditorTest::deviceBoxShowsTheOpenedDeviceOrItsPrompt() {
    QFETCH(QByteArray, setting);
    QFETCH(int, device);
    QFETCH(int, entry);
    QFETCH(QString, shown);
    ProgramRig rig;
    // Set before Start(), which does the listing and the open. It provides the port that the last
    // row opens past the end of the list.
    rig.midiOut->unlisted = 1;
    WriteFile(rig.PathOf(QStringLiteral("quorvane.ini")), "[Quorvane]\n" + setting + "\n");
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // No row may tell the user of a failed open, not even the one past the list.
    QCOMPARE(rig.services.asked, std::vector<Asked>{});
    QCOMPARE(rig.midi->Device(), device);
    QCOMPARE(ui.deviceBox->currentIndex(), entry);
    QCOMPARE(ui.deviceBox->currentText(), shown);
}

int main(int argc, char** argv) {
    // Has to exist before any widget, and the tests create their windows inside qExec().
    QApplication app(argc, argv);
    EditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "EditorTest.moc"
