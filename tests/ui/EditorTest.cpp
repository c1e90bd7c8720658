// The main window's slot list and editor: rows, enabling, captions, the Active box, the
// indicator, the test button and the device box.

#include "UiFixture.h"
#include "core/ButtonMap.h"
#include "core/PedalEvents.h"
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

using namespace quorvane;
using namespace quorvane::test;

namespace {

void ClickRow(ListBox* list, int row, Qt::KeyboardModifiers modifiers = {}) {
    QListWidgetItem* item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                      list->visualItemRect(item).center());
}

void ClickBox(TForm1& form, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(form.CheckBox1, button, {}, QPoint(8, 8));
}

QString RowText(TForm1& form, int row) {
    return form.ListBox5->item(row)->text();
}

bool EditorEnabled(TForm1& form) {
    return form.ListBox1->isEnabled() && form.ListBox2->isEnabled() && form.ListBox4->isEnabled() &&
           form.BitBtn1->isEnabled();
}

bool EditorDisabled(TForm1& form) {
    return !form.ListBox1->isEnabled() && !form.ListBox2->isEnabled() &&
           !form.ListBox4->isEnabled() && !form.BitBtn1->isEnabled();
}

} // namespace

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

private:
    void LoadText(FormRig& rig, const QByteArray& preset) {
        const QString path = rig.PathOf(QStringLiteral("edit.qv"));
        WriteFile(path, preset);
        LoadPreset(Local(path));
    }
};

void EditorTest::everySlotOffShowsNumbersAndGreysTheEditor() {
    FormRig rig;
    TForm1& form = rig.Start();

    for (int row = 0; row < 15; ++row)
        QCOMPARE(RowText(form, row), QString::number(row + 1));
    QCOMPARE(form.ListBox5->SelectedRow(), 0);
    QVERIFY(!form.CheckBox1->isChecked());
    QCOMPARE(form.ListBox1->currentItem()->text(), QStringLiteral("Note Off"));
    QCOMPARE(form.ListBox1->SelectedRow(), 0);
    QCOMPARE(form.ListBox4->SelectedRow(), 0);
    QCOMPARE(form.ListBox4->item(0)->text(), QStringLiteral("1"));
    QCOMPARE(form.ListBox2->SelectedRow(), 0);
    QCOMPARE(form.ListBox3->SelectedRow(), 0);
    QCOMPARE(form.Label4->text(), QStringLiteral("Note"));
    QCOMPARE(form.Label5->text(), QStringLiteral("Velocity"));
    QVERIFY(EditorDisabled(form));
    QVERIFY(!form.ListBox3->isEnabled());
    for (QWidget* alwaysOn :
         std::initializer_list<QWidget*>{form.CheckBox1, form.ComboBox1, form.Button1, form.Button2,
                                         form.Button3, form.ListBox5})
        QVERIFY2(alwaysOn->isEnabled(), qPrintable(alwaysOn->objectName()));
    QVERIFY(!form.RadioGroup1->isEnabled());
    QCOMPARE(form.ListBox2->count(), 128);
    QCOMPARE(form.ListBox3->item(127)->text(), QStringLiteral("127"));
    QCOMPARE(form.ListBox4->count(), 16);
}

void EditorTest::tickingTheBoxWithTheMouseActivatesTheSlot() {
    FormRig rig;
    TForm1& form = rig.Start();

    ClickRow(form.ListBox5, 2);
    ClickBox(form);

    QCOMPARE(RowText(form, 2), QStringLiteral("3 -[ Note Off ]-[ 1 ]-[ 0 ]-[ 0 ]"));
    QVERIFY(form.CheckBox1->isChecked());
    QVERIFY(EditorEnabled(form));
    QVERIFY(form.ListBox3->isEnabled());
    QCOMPARE(ButtonMap[2].Active, 1);
    QCOMPARE(ButtonMap[2].Status, 0x80);
    QCOMPARE(RowText(form, 1), QStringLiteral("2"));
}

void EditorTest::kindDecidesCaptionsSecondListAndRowForm() {
    FormRig rig;
    TForm1& form = rig.Start();
    LoadText(rig, "[Button1]\nActive=1\nChannel=9\nPar1=10\nPar2=5\nMessage=1\n");
    ClickRow(form.ListBox5, 1);
    QCOMPARE(RowText(form, 1), QStringLiteral("2 -[ Note On ]-[ 10 ]-[ 10 ]-[ 5 ]"));

    ClickRow(form.ListBox1, 4); // Program Change
    QCOMPARE(form.Label4->text(), QStringLiteral("Number"));
    QCOMPARE(form.Label5->text(), QString());
    QVERIFY(!form.ListBox3->isEnabled());
    QCOMPARE(form.ListBox3->SelectedRow(), 5);
    QCOMPARE(RowText(form, 1), QStringLiteral("2 -[ Program ]-[ 10 ]-[ 10 ]"));
    QCOMPARE(ButtonMap[1].Status, 0xC9);
    QCOMPARE(ButtonMap[1].Par2, 5);

    ClickRow(form.ListBox1, 2); // Controller Change
    QCOMPARE(form.Label4->text(), QStringLiteral("Number"));
    QCOMPARE(form.Label5->text(), QStringLiteral("Value"));
    QVERIFY(form.ListBox3->isEnabled());
    QCOMPARE(RowText(form, 1), QStringLiteral("2 -[ Controller ]-[ 10 ]-[ 10 ]-[ 5 ]"));
    QCOMPARE(ButtonMap[1].Status, 0xB9);

    ClickRow(form.ListBox1, 3); // Poly Pressure
    QCOMPARE(form.Label4->text(), QStringLiteral("Note"));
    QCOMPARE(form.Label5->text(), QStringLiteral("Velocity"));
    QCOMPARE(RowText(form, 1), QStringLiteral("2 -[ Poly Pressure ]-[ 10 ]-[ 10 ]-[ 5 ]"));

    // An inactive slot's captions still follow its kind; its second list stays greyed.
    LoadText(rig, "[Button0]\nActive=0\nMessage=2\n[Button1]\nActive=0\nMessage=4\n");
    QCOMPARE(form.Label4->text(), QStringLiteral("Number"));
    QCOMPARE(form.Label5->text(), QStringLiteral("Value"));
    QVERIFY(!form.ListBox3->isEnabled());
    ClickRow(form.ListBox5, 1);
    QCOMPARE(form.Label5->text(), QString());
    QVERIFY(EditorDisabled(form));

    // A kind above the five has no name of its own and takes the five-field form.
    LoadText(rig, "[Button0]\nActive=1\nMessage=7\n");
    QCOMPARE(RowText(form, 0), QStringLiteral("1 -[ Unknown ]-[ 1 ]-[ 0 ]-[ 0 ]"));
    QCOMPARE(form.ListBox1->SelectedRow(), -1);
    QCOMPARE(form.Label4->text(), QStringLiteral("Note"));
}

void EditorTest::clearingTheTickKeepsTheAssignment() {
    FormRig rig;
    TForm1& form = rig.Start();
    LoadText(rig, "[Button0]\nActive=1\nChannel=3\nPar1=64\nPar2=90\nMessage=2\n");
    QVERIFY(EditorEnabled(form));

    ClickBox(form);
    QCOMPARE(RowText(form, 0), QStringLiteral("1"));
    QVERIFY(EditorDisabled(form));
    QVERIFY(!form.ListBox3->isEnabled());
    const ButtonSlot off = ButtonMap[0];
    QCOMPARE(off.Active, 0);
    QCOMPARE(off.Channel, 3);
    QCOMPARE(off.Message, 2);
    QCOMPARE(off.Par1, 64);
    QCOMPARE(off.Par2, 90);

    ClickBox(form);
    QCOMPARE(RowText(form, 0), QStringLiteral("1 -[ Controller ]-[ 4 ]-[ 64 ]-[ 90 ]"));
    QVERIFY(EditorEnabled(form));
    QVERIFY(form.ListBox3->isEnabled());
}

void EditorTest::fieldWithoutARowShowsNoSelectionAndStores255() {
    FormRig rig;
    TForm1& form = rig.Start();
    LoadText(rig, "[Button0]\nActive=1\nChannel=20\nPar1=60\nPar2=100\nMessage=1\n");

    QCOMPARE(RowText(form, 0), QStringLiteral("1 -[ Note On ]-[ 21 ]-[ 60 ]-[ 100 ]"));
    QCOMPARE(form.ListBox4->SelectedRow(), -1);
    QCOMPARE(ButtonMap[0].Channel, 20); // showing it stored nothing

    ClickRow(form.ListBox2, 64);
    QCOMPARE(ButtonMap[0].Channel, 255);
    QCOMPARE(ButtonMap[0].Par1, 64);
    QCOMPARE(RowText(form, 0), QStringLiteral("1 -[ Note On ]-[ 256 ]-[ 64 ]-[ 100 ]"));
    QCOMPARE(form.ListBox4->SelectedRow(), -1);
}

void EditorTest::spaceTogglesTheTickAndStoresNothing() {
    FormRig rig;
    TForm1& form = rig.Start();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.CheckBox1->setFocus();

    QTest::keyClick(form.CheckBox1, Qt::Key_Space);
    QVERIFY(form.CheckBox1->isChecked());
    QCOMPARE(ButtonMap[0].Active, 0);
    QCOMPARE(RowText(form, 0), QStringLiteral("1"));
    QVERIFY(EditorDisabled(form));

    // Choosing another slot before any store shows that slot's own tick: the toggle is lost.
    ClickRow(form.ListBox5, 1);
    ClickRow(form.ListBox5, 0);
    QVERIFY(!form.CheckBox1->isChecked());
    QCOMPARE(ButtonMap[0].Active, 0);
}

void EditorTest::otherButtonsReleaseStoreTheTickAsItStands() {
    FormRig rig;
    TForm1& form = rig.Start();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // Right button: no toggle, but the store and the refresh run.
    ClickBox(form, Qt::RightButton);
    QVERIFY(!form.CheckBox1->isChecked());
    QCOMPARE(ButtonMap[0].Active, 0);

    form.CheckBox1->setFocus();
    QTest::keyClick(form.CheckBox1, Qt::Key_Space);
    ClickBox(form, Qt::MiddleButton);
    QVERIFY(form.CheckBox1->isChecked());
    QCOMPARE(ButtonMap[0].Active, 1);
    QCOMPARE(RowText(form, 0), QStringLiteral("1 -[ Note Off ]-[ 1 ]-[ 0 ]-[ 0 ]"));
    QVERIFY(EditorEnabled(form));

    // A Space toggle stored from a list leaves the enabling as it was.
    QTest::keyClick(form.CheckBox1, Qt::Key_Space);
    ClickRow(form.ListBox2, 3);
    QCOMPARE(ButtonMap[0].Active, 0);
    QCOMPARE(ButtonMap[0].Par1, 3);
    QCOMPARE(RowText(form, 0), QStringLiteral("1"));
    QVERIFY(EditorEnabled(form));
}

void EditorTest::arrowKeysShowSlotsAndStoreEveryStep() {
    FormRig rig;
    TForm1& form = rig.Start();
    LoadText(rig, "[Button1]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n");
    QVERIFY(QTest::qWaitForWindowActive(&form));

    form.ListBox5->setFocus();
    QTest::keyClick(form.ListBox5, Qt::Key_Down);
    QCOMPARE(form.ListBox5->SelectedRow(), 1);
    QVERIFY(form.CheckBox1->isChecked());
    QCOMPARE(form.ListBox2->SelectedRow(), 60);

    form.ListBox2->setFocus();
    std::vector<int> stored;
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(form.ListBox2, Qt::Key_Down);
        stored.push_back(ButtonMap[1].Par1);
    }
    QCOMPARE(stored, (std::vector<int>{61, 62, 63}));
    QCOMPARE(RowText(form, 1), QStringLiteral("2 -[ Note On ]-[ 1 ]-[ 63 ]-[ 100 ]"));

    form.ListBox5->setFocus();
    QTest::keyClick(form.ListBox5, Qt::Key_Up);
    QCOMPARE(form.ListBox5->SelectedRow(), 0);
    QVERIFY(!form.CheckBox1->isChecked());
    QCOMPARE(form.ListBox2->SelectedRow(), 0);
}

void EditorTest::programmaticRowsScrollIntoViewAndStoreNothing() {
    FormRig rig;
    TForm1& form = rig.Start();
    LoadText(rig, "[Button0]\nActive=1\nChannel=15\nPar1=120\nPar2=127\nMessage=0\n");

    for (ListBox* list : {form.ListBox2, form.ListBox3, form.ListBox4}) {
        const QRect row = list->visualItemRect(list->item(list->SelectedRow()));
        QVERIFY2(list->viewport()->rect().contains(row), qPrintable(list->objectName()));
    }
    QCOMPARE(ButtonMap[0].Par1, 120);

    // Re-rendering a row keeps the selection.
    ClickRow(form.ListBox5, 4);
    form.UpdateSlotRow(4);
    form.UpdateSlotRow(0);
    QCOMPARE(form.ListBox5->SelectedRow(), 4);

    // A row out of range leaves no selection.
    form.ListBox2->SetSelectedRow(128);
    QCOMPARE(form.ListBox2->SelectedRow(), -1);
    form.ListBox2->SetSelectedRow(-1);
    QCOMPARE(form.ListBox2->SelectedRow(), -1);
}

void EditorTest::userCannotClearASelection() {
    FormRig rig;
    TForm1& form = rig.Start();
    LoadText(rig, "[Button0]\nActive=1\nMessage=1\n");
    QVERIFY(QTest::qWaitForWindowActive(&form));

    ClickRow(form.ListBox5, 3, Qt::ControlModifier);
    ClickRow(form.ListBox5, 3, Qt::ControlModifier);
    QCOMPARE(form.ListBox5->SelectedRow(), 3);

    ClickRow(form.ListBox5, 0);
    // Beside the rows: the kind list has room under its five rows.
    QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {},
                      QPoint(10, form.ListBox1->viewport()->height() - 3));
    QCOMPARE(form.ListBox1->SelectedRow(), 1);
    form.ListBox1->setFocus();
    QTest::keyClick(form.ListBox1, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(form.ListBox1->SelectedRow(), 1);
    QCOMPARE(ButtonMap[0].Message, 1);
}

void EditorTest::indicatorMarksTheCombination() {
    FormRig rig;
    TForm1& form = rig.Start();
    QCOMPARE(form.RadioGroup1->title(), QStringLiteral("Buttons"));

    auto marked = [&form] {
        std::vector<int> items;
        for (QRadioButton* item : form.RadioItems)
            if (item->isChecked())
                items.push_back(item->text().toInt());
        return items;
    };
    QCOMPARE(marked(), std::vector<int>{});

    UpdButton(0x0106); // combination 6, as the pedals report it
    QCOMPARE(marked(), std::vector<int>{6});
    // "6" sits in the second column, bottom row.
    QCOMPARE(form.RadioItems[5]->x(), form.RadioItems[3]->x());
    QCOMPARE(form.RadioItems[5]->y(), form.RadioItems[2]->y());
    QVERIFY(form.RadioItems[5]->x() > form.RadioItems[2]->x());

    UpdButton(0x0200);
    QCOMPARE(marked(), std::vector<int>{});
    UpdButton(0x0001);
    QCOMPARE(marked(), std::vector<int>{1});

    // The indicator takes no input.
    QTest::mouseClick(form.RadioItems[14], Qt::LeftButton);
    QCOMPARE(marked(), std::vector<int>{1});
    QCOMPARE(LastButtons, 1);
}

void EditorTest::testButtonSendsTheSelectedActiveSlotOnce() {
    FormRig rig;
    TForm1& form = rig.Start();
    LoadText(rig, "[Button0]\nActive=1\nChannel=2\nPar1=60\nPar2=100\nMessage=1\n"
                  "[Button1]\nActive=0\nMessage=1\n");
    UpdButton(0x0004); // the pedals hold combination 4
    const std::size_t before = rig.midiOut->sent.size();

    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    QCOMPARE(rig.midiOut->sent.size(), before + 1);
    QCOMPARE(rig.midiOut->sent.back(), (std::vector<std::uint8_t>{0x92, 60, 100}));
    QVERIFY(form.RadioItems[3]->isChecked());
    QCOMPARE(LastButtons, 4);

    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.BitBtn1->setFocus();
    QTest::keyClick(form.BitBtn1, Qt::Key_Space);
    QTest::keyClick(form.BitBtn1, Qt::Key_Return);
    QCOMPARE(rig.midiOut->sent.size(), before + 3);

    // An inactive slot greys the button; a click on it sends nothing.
    ClickRow(form.ListBox5, 1);
    QVERIFY(!form.BitBtn1->isEnabled());
    QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
    form.BitBtn1Click();
    QCOMPARE(rig.midiOut->sent.size(), before + 3);
}

void EditorTest::deviceBoxReopensOnUserChangesOnly() {
    FormRig rig;
    TForm1& form = rig.Start();
    QCOMPARE(form.ComboBox1->count(), 2);
    QCOMPARE(form.ComboBox1->itemText(1), QStringLiteral("Synth B"));
    QVERIFY(form.ComboBox1->isEditable());
    // The start-up selection of the opened device opened nothing again.
    QCOMPARE(rig.midiOut->calls, (std::vector<std::string>{"list", "open 0"}));
    QCOMPARE(form.ComboBox1->currentIndex(), 0);
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("Synth A"));

    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.ComboBox1->setFocus();
    QTest::keyClick(form.ComboBox1, Qt::Key_Down);
    QCOMPARE(rig.midi->MidiDevice, 1);

    // Typing leaves no entry selected: every keystroke re-opens with -1.
    form.ComboBox1->lineEdit()->selectAll();
    QTest::keyClicks(form.ComboBox1->lineEdit(), QStringLiteral("xy"));
    QCOMPARE(form.ComboBox1->currentIndex(), -1);
    QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("xy"));
    QCOMPARE(rig.midiOut->calls,
             (std::vector<std::string>{"list", "open 0", "close", "open 1", "close", "open -1",
                                       "close", "open -1"}));
    QCOMPARE(rig.services.asked, std::vector<Asked>{});

    // Choosing the entry of the open device again closes and re-opens it; a refused open
    // tells the user with the window's caption as title.
    rig.midiOut->refuseOpens = true;
    form.ComboBox1->setCurrentIndex(1);
    emit form.ComboBox1->activated(1);
    QCOMPARE(rig.midiOut->calls.back(), std::string("open 1"));
    QCOMPARE(rig.services.asked, (std::vector<Asked>{{"message", "Midi device 1 failed to open",
                                                      "Quorvanev1.1a (default)"}}));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    EditorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "EditorTest.moc"
