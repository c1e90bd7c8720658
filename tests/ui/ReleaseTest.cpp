// A button's release message from the window's side: the slot list's menu and its dialog, the
// row that shows the value, the test button's follow-up, and that nothing stays held when the
// device, the preset, the pedalboard or the program goes while a press is down.

#include "UiFixture.h"
#include "ui/ListBox.h"
#include "ui/MainWindowLayout.h"
#include "ui/QtText.h"
#include "ui/ReleaseValueDialog.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Sent = std::vector<Bytes>;

const Bytes kSustainOn{0xB0, 64, 127};
const Bytes kSustainOff{0xB0, 64, 0};

// Button 1 holds the sustain pedal with release value 0, button 2 a Note On without one, button 3
// a Program Change, button 4 is off.
const QByteArray kSustainSet = "[Button0]\nActive=1\nChannel=0\nPar1=64\nPar2=127\nMessage=2\n"
                               "Release=0\n"
                               "[Button1]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n"
                               "[Button2]\nActive=1\nChannel=0\nPar1=5\nPar2=0\nMessage=4\n"
                               "[Button3]\nActive=0\nMessage=2\n";

struct MenuSeen {
    bool opened = false;
    bool offered = false;
    bool sendsValue = false;
};

// Opens the row's menu, notes what it offers, and picks `pick` (or closes it with Escape).
MenuSeen UseRowMenu(const MainWindowControls& ui, int row, std::optional<std::string_view> pick) {
    MenuSeen seen;
    WhenMenuOpens([&seen, pick](QMenu* menu) {
        seen.opened = true;
        QAction* nothing = ItemNamed(menu, kReleaseNothing);
        QAction* sendValue = ItemNamed(menu, kReleaseSendValue);
        seen.offered = nothing->isEnabled() && sendValue->isEnabled();
        seen.sendsValue = sendValue->isChecked();
        if (nothing->isChecked() == sendValue->isChecked())
            qWarning("the menu marks %s", nothing->isChecked() ? "both items" : "neither item");
        if (pick)
            Click(menu, ItemNamed(menu, *pick));
        if (menu->isVisible())
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    RightClickRow(ui.slotList, row);
    // A menu that never opened leaves its watch behind: let it find none and go on.
    QTest::qWait(20);
    return seen;
}

// In the release dialog: what it shows, then the row picked and the dialog's outcome.
struct DialogSeen {
    QString caption;
    int selected = -2;
};

std::shared_ptr<bool> WhenDialogOpens(DialogSeen& seen, std::optional<int> pickRow, bool accept) {
    return WhenModalOpens([&seen, pickRow, accept](QWidget* modal) {
        seen.caption = modal->findChild<QLabel*>(QStringLiteral("releaseValueCaption"))->text();
        auto* list = modal->findChild<ListBox*>(QStringLiteral("releaseValueList"));
        seen.selected = list->SelectedRow();
        if (pickRow) {
            QListWidgetItem* item = list->item(*pickRow);
            list->scrollToItem(item);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(item).center());
        }
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        QTest::mouseClick(buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                          Qt::LeftButton);
    });
}

QString RowName(ListBox* list, int row) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
    QAccessibleInterface* cell = face->child(row);
    return cell != nullptr ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
}

// The program started on kSustainSet as its current preset.
MainWindow& StartOnSustainSet(ProgramRig& rig) {
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), kSustainSet);
    return rig.Start();
}

} // namespace

class ReleaseTest : public QObject {
    Q_OBJECT

private slots:
    void rowMenuSetsTheValueTheRowShowsIt();
    void menuIsOfferedWhereAReleaseCanBeSentOnly();
    void longRowsShowWholeAndTheOthersStayAsTheyWere();
    void liftingThePedalSendsTheRelease();
    void heldPressIsReleasedFirst_data();
    void heldPressIsReleasedFirst();
    void testButtonReleaseFollows();
    void testButtonReleaseNeverStaysHeld_data();
    void testButtonReleaseNeverStaysHeld();
    void testButtonReleaseLeavesTheNoteOfAHeldPedal();
    void dialogTakesItsWindowsFontOrNone_data();
    void dialogTakesItsWindowsFontOrNone();
};

void ReleaseTest::rowMenuSetsTheValueTheRowShowsIt() {
    ProgramRig rig;
    const MainWindowControls ui(StartOnSustainSet(rig));
    QCOMPARE(ui.slotList->item(0)->text(),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 64 ]-[ 127/0 ]"));
    QCOMPARE(RowName(ui.slotList, 0),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 64 ]-[ 127 ], on release: send value 0"));
    QCOMPARE(RowName(ui.slotList, 1), QStringLiteral("2 -[ Note On ]-[ 1 ]-[ 60 ]-[ 100 ]"));

    // Button 2 gets one: its row is selected by the right click, the dialog starts at 0.
    DialogSeen dialog;
    auto leftOpen = WhenDialogOpens(dialog, 0, true);
    MenuSeen menu = UseRowMenu(ui, 1, kReleaseSendValue);
    QVERIFY(menu.opened && menu.offered && !menu.sendsValue);
    QVERIFY(!*leftOpen);
    QCOMPARE(ui.slotList->SelectedRow(), 1);
    QCOMPARE(dialog.caption, QStringLiteral("Velocity on release"));
    QCOMPARE(dialog.selected, 0);
    QCOMPARE(rig.state.assignments.At(1).release, std::uint8_t{0});
    QCOMPARE(ui.slotList->item(1)->text(), QStringLiteral("2 -[ Note On ]-[ 1 ]-[ 60 ]-[ 100/0 ]"));
    QCOMPARE(RowName(ui.slotList, 1),
             QStringLiteral("2 -[ Note On ]-[ 1 ]-[ 60 ]-[ 100 ], on release: send value 0"));

    // Button 1 changes from 0 to 64; the dialog shows the value it had.
    leftOpen = WhenDialogOpens(dialog, 64, true);
    menu = UseRowMenu(ui, 0, kReleaseSendValue);
    QVERIFY(menu.opened && menu.sendsValue);
    QCOMPARE(dialog.caption, QStringLiteral("Value on release"));
    QCOMPARE(dialog.selected, 0);
    QCOMPARE(rig.state.assignments.At(0).release, std::uint8_t{64});
    QCOMPARE(ui.slotList->item(0)->text(),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 64 ]-[ 127/64 ]"));

    // Cancel changes nothing; neither does a menu closed without a pick.
    leftOpen = WhenDialogOpens(dialog, 5, false);
    UseRowMenu(ui, 0, kReleaseSendValue);
    QCOMPARE(dialog.selected, 64);
    QVERIFY(UseRowMenu(ui, 0, std::nullopt).opened);
    QCOMPARE(rig.state.assignments.At(0).release, std::uint8_t{64});

    // An edit in the editor keeps the value; "nothing" takes it away, and the row is as before.
    QTest::mouseClick(ui.data2List->viewport(), Qt::LeftButton, {},
                      ui.data2List->visualItemRect(ui.data2List->item(0)).center());
    QCOMPARE(rig.state.assignments.At(0).data2, 0);
    QCOMPARE(rig.state.assignments.At(0).release, std::uint8_t{64});
    QCOMPARE(ui.slotList->item(0)->text(),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 64 ]-[ 0/64 ]"));
    UseRowMenu(ui, 0, kReleaseNothing);
    QCOMPARE(rig.state.assignments.At(0).release, std::nullopt);
    QCOMPARE(ui.slotList->item(0)->text(), QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 64 ]-[ 0 ]"));
    QVERIFY(!ui.slotList->item(0)->data(Qt::AccessibleTextRole).isValid());
    QCOMPARE(RowName(ui.slotList, 0), QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 64 ]-[ 0 ]"));

    // From the keyboard: the menu key opens the selected row's menu. The window hands the list
    // the request at its current row (QWidgetWindow::handleContextMenuEvent).
    ui.slotList->setFocus();
    QTest::keyClick(ui.slotList, Qt::Key_Down);
    QCOMPARE(ui.slotList->SelectedRow(), 1);
    MenuSeen byKey;
    WhenMenuOpens([&byKey](QMenu* menu) {
        byKey.opened = true;
        byKey.sendsValue = ItemNamed(menu, kReleaseSendValue)->isChecked();
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    const QPoint at = ui.slotList->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, ui.slotList->mapToGlobal(at));
    QApplication::sendEvent(ui.slotList, &menuKey);
    QVERIFY(byKey.opened);
    QVERIFY(byKey.sendsValue);
    QVERIFY(rig.services.asked.empty());
}

void ReleaseTest::menuIsOfferedWhereAReleaseCanBeSentOnly() {
    ProgramRig rig;
    const MainWindowControls ui(StartOnSustainSet(rig));
    // A Program Change: a second change would undo the press.
    MenuSeen menu = UseRowMenu(ui, 2, std::nullopt);
    QVERIFY(menu.opened && !menu.offered && !menu.sendsValue);
    QCOMPARE(ui.slotList->item(2)->text(), QStringLiteral("3 -[ Program ]-[ 1 ]-[ 5 ]"));
    // A button switched off, as its editor lists are.
    menu = UseRowMenu(ui, 3, std::nullopt);
    QVERIFY(menu.opened && !menu.offered);
    // A release value a slot keeps while it is a Program Change comes back with another kind.
    QTest::mouseClick(ui.slotList->viewport(), Qt::LeftButton, {},
                      ui.slotList->visualItemRect(ui.slotList->item(0)).center());
    QTest::mouseClick(ui.kindList->viewport(), Qt::LeftButton, {},
                      ui.kindList->visualItemRect(ui.kindList->item(4)).center());
    QCOMPARE(ui.slotList->item(0)->text(), QStringLiteral("1 -[ Program ]-[ 1 ]-[ 64 ]"));
    QVERIFY(!UseRowMenu(ui, 0, std::nullopt).offered);
    QVERIFY(!ui.slotList->item(0)->data(Qt::AccessibleTextRole).isValid());
    QTest::mouseClick(ui.kindList->viewport(), Qt::LeftButton, {},
                      ui.kindList->visualItemRect(ui.kindList->item(2)).center());
    QCOMPARE(ui.slotList->item(0)->text(),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 64 ]-[ 127/0 ]"));
}

void ReleaseTest::longRowsShowWholeAndTheOthersStayAsTheyWere() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    const QFont windowFont = ui.slotList->font();
    const int margin = 2 * (window.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    // The widest rows each kind can show with a release value, and a row of every other kind.
    for (std::uint8_t kind = 0; kind < 4; ++kind)
        rig.state.assignments.Set(10 + kind, {15, kind, 127, 127, 1, 127});
    rig.state.assignments.Set(0, {0, 2, 64, 127, 1, 0});
    rig.state.assignments.Set(1, {0, 2, 64, 127, 1});
    window.ShowLoadedPreset();
    QCOMPARE(ui.slotList->item(13)->text(),
             QStringLiteral("14 -[ Poly Pressure ]-[ 16 ]-[ 127 ]-[ 127/127 ]"));
    for (int row = 0; row < ui.slotList->count(); ++row) {
        QListWidgetItem* item = ui.slotList->item(row);
        const QVariant rowFont = item->data(Qt::FontRole);
        const QFont shown = rowFont.isValid() ? rowFont.value<QFont>() : windowFont;
        const QRect place = ui.slotList->visualItemRect(item);
        QVERIFY2(place.width() - margin >= QFontMetrics(shown).horizontalAdvance(item->text()),
                 qPrintable(item->text()));
        // Only a row too long for the window's font gets one of its own.
        const bool fits =
            place.width() - margin >= QFontMetrics(windowFont).horizontalAdvance(item->text());
        QCOMPARE(rowFont.isValid(), !fits);
    }
    QVERIFY(!ui.slotList->item(0)->data(Qt::FontRole).isValid());
    QVERIFY(ui.slotList->item(13)->data(Qt::FontRole).isValid());
    QCOMPARE(ui.slotList->font(), windowFont);
    // Without its release value, the row is drawn in the window's font again.
    window.SetReleaseValue(13, std::nullopt);
    QVERIFY(!ui.slotList->item(13)->data(Qt::FontRole).isValid());
    // One past the last slot is no slot: nothing changes, no row is drawn anew.
    const AssignmentMap before = rig.state.assignments;
    window.SetReleaseValue(kAssignmentCount, std::uint8_t{5});
    QCOMPARE(rig.state.assignments, before);
}

void ReleaseTest::liftingThePedalSendsTheRelease() {
    ProgramRig rig;
    StartOnSustainSet(rig);
    rig.HoldPedals(0x1);
    QCOMPARE(rig.midiOut->Sent(), Sent{kSustainOn});
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent(), (Sent{kSustainOn, kSustainOff}));
    rig.HoldPedals(0x2);
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent(), (Sent{kSustainOn, kSustainOff, {0x90, 60, 100}}));
}

// What ends the press while the pedal is still down.
enum class Ending { DeviceChanged, PresetLoaded, PedalboardUnplugged, Quit };
Q_DECLARE_METATYPE(Ending)

void ReleaseTest::heldPressIsReleasedFirst_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("device changed") << Ending::DeviceChanged;
    QTest::newRow("preset loaded") << Ending::PresetLoaded;
    QTest::newRow("pedalboard unplugged") << Ending::PedalboardUnplugged;
    QTest::newRow("quit") << Ending::Quit;
}

void ReleaseTest::heldPressIsReleasedFirst() {
    QFETCH(Ending, ending);
    ProgramRig rig;
    const MainWindowControls ui(StartOnSustainSet(rig));
    rig.HoldPedals(0x1);
    QCOMPARE(rig.midiOut->Sent(), Sent{kSustainOn});
    const std::size_t callsBefore = rig.midiOut->calls.size();

    switch (ending) {
    case Ending::DeviceChanged:
        ui.deviceBox->setFocus();
        QTest::keyClick(ui.deviceBox, Qt::Key_Down);
        QCOMPARE(rig.midiOut->calls.back(), std::string("open 1"));
        break;
    case Ending::PresetLoaded:
        // The dialog cancelled: the same preset is read again, its button 1 as it was.
        rig.program->LoadPresetCommand();
        break;
    case Ending::PedalboardUnplugged:
        rig.joystick->unplugged = true;
        QTRY_COMPARE_WITH_TIMEOUT(rig.midiOut->Sent().size(), std::size_t{2}, 5000);
        break;
    case Ending::Quit:
        rig.Stop();
        QCOMPARE(rig.midiOut->calls.back(), std::string("release"));
        break;
    }
    // The release went first, to the device the press went to.
    QCOMPARE(rig.midiOut->Sent(), (Sent{kSustainOn, kSustainOff}));
    QCOMPARE(rig.midiOut->SentTo(), (std::vector<std::optional<int>>{0, 0}));
    QCOMPARE(rig.midiOut->calls.size(),
             callsBefore + (ending == Ending::DeviceChanged || ending == Ending::Quit ? 1 : 0));
    if (ending == Ending::Quit)
        return;
    // The pedal's own release later sends nothing more; the next press counts as ever.
    if (ending == Ending::PedalboardUnplugged) {
        rig.joystick->pedals = 0x1;
        rig.joystick->unplugged = false;
        QTRY_COMPARE_WITH_TIMEOUT(rig.joystick->Calls().back(), std::string("reopen"), 5000);
    }
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent().size(), std::size_t{2});
    rig.HoldPedals(0x1);
    QCOMPARE(rig.midiOut->Sent().size(), std::size_t{3});
}

void ReleaseTest::testButtonReleaseFollows() {
    ProgramRig rig;
    const MainWindowControls ui(StartOnSustainSet(rig));
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(ui.testButton, Qt::LeftButton);
    QCOMPARE(rig.midiOut->Sent(), Sent{kSustainOn});
    QTRY_COMPARE_WITH_TIMEOUT(rig.midiOut->Sent().size(), std::size_t{2}, 5000);
    QVERIFY2(clock.elapsed() >= Program::kTestReleaseDelay.count(),
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(rig.midiOut->Sent().back(), kSustainOff);

    // Without a release value the test sends the one message, as ever.
    QTest::mouseClick(ui.slotList->viewport(), Qt::LeftButton, {},
                      ui.slotList->visualItemRect(ui.slotList->item(1)).center());
    QTest::mouseClick(ui.testButton, Qt::LeftButton);
    QTest::qWait(2 * static_cast<int>(Program::kTestReleaseDelay.count()));
    QCOMPARE(rig.midiOut->Sent(), (Sent{kSustainOn, kSustainOff, {0x90, 60, 100}}));
}

// What happens within the 250 ms between the test button's message and its release.
enum class Meanwhile { SlotEdited, TestedAgain, PresetLoaded, DeviceChanged, Quit };
Q_DECLARE_METATYPE(Meanwhile)

void ReleaseTest::testButtonReleaseNeverStaysHeld_data() {
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::addColumn<Sent>("atOnce");
    QTest::addColumn<Sent>("atTheEnd");
    QTest::addColumn<std::vector<std::optional<int>>>("devices");
    // An edit changes what the next test sends, not the end of what went.
    QTest::newRow("slot edited") << Meanwhile::SlotEdited << Sent{kSustainOn}
                                 << Sent{kSustainOn, kSustainOff}
                                 << std::vector<std::optional<int>>{0, 0};
    QTest::newRow("tested again") << Meanwhile::TestedAgain
                                  << Sent{kSustainOn, kSustainOff, kSustainOn}
                                  << Sent{kSustainOn, kSustainOff, kSustainOn, kSustainOff}
                                  << std::vector<std::optional<int>>{0, 0, 0, 0};
    QTest::newRow("preset loaded")
        << Meanwhile::PresetLoaded << Sent{kSustainOn, kSustainOff} << Sent{kSustainOn, kSustainOff}
        << std::vector<std::optional<int>>{0, 0};
    QTest::newRow("device changed")
        << Meanwhile::DeviceChanged << Sent{kSustainOn, kSustainOff}
        << Sent{kSustainOn, kSustainOff} << std::vector<std::optional<int>>{0, 0};
    QTest::newRow("quit") << Meanwhile::Quit << Sent{kSustainOn, kSustainOff}
                          << Sent{kSustainOn, kSustainOff} << std::vector<std::optional<int>>{0, 0};
}

void ReleaseTest::testButtonReleaseNeverStaysHeld() {
    QFETCH(Meanwhile, meanwhile);
    QFETCH(Sent, atOnce);
    QFETCH(Sent, atTheEnd);
    QFETCH(std::vector<std::optional<int>>, devices);
    ProgramRig rig;
    const MainWindowControls ui(StartOnSustainSet(rig));
    QTest::mouseClick(ui.testButton, Qt::LeftButton);
    switch (meanwhile) {
    case Meanwhile::SlotEdited:
        QTest::mouseClick(ui.data1List->viewport(), Qt::LeftButton, {},
                          ui.data1List->visualItemRect(ui.data1List->item(65)).center());
        QCOMPARE(rig.state.assignments.At(0).data1, 65);
        break;
    case Meanwhile::TestedAgain:
        QTest::mouseClick(ui.testButton, Qt::LeftButton);
        break;
    case Meanwhile::PresetLoaded:
        rig.program->LoadPresetCommand();
        break;
    case Meanwhile::DeviceChanged:
        ui.deviceBox->setFocus();
        QTest::keyClick(ui.deviceBox, Qt::Key_Down);
        QCOMPARE(rig.midiOut->calls.back(), std::string("open 1"));
        break;
    case Meanwhile::Quit:
        rig.Stop();
        QCOMPARE(rig.midiOut->calls.back(), std::string("release"));
        break;
    }
    QCOMPARE(rig.midiOut->Sent(), atOnce);
    QTest::qWait(2 * static_cast<int>(Program::kTestReleaseDelay.count()));
    QCOMPARE(rig.midiOut->Sent(), atTheEnd);
    QCOMPARE(rig.midiOut->SentTo(), devices);
}

// The test button and a pedal of the same slot started the same note: while the pedal is held
// the note is the pedal's, and the test button's release does not end it; the pedal's does.
void ReleaseTest::testButtonReleaseLeavesTheNoteOfAHeldPedal() {
    ProgramRig rig;
    const MainWindowControls ui(StartOnSustainSet(rig));
    rig.HoldPedals(0x1);
    QTest::mouseClick(ui.testButton, Qt::LeftButton);
    QTest::qWait(2 * static_cast<int>(Program::kTestReleaseDelay.count()));
    QCOMPARE(rig.midiOut->Sent(), (Sent{kSustainOn, kSustainOn}));
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent(), (Sent{kSustainOn, kSustainOn, kSustainOff}));
    // Tested again with no pedal down, its release ends it as ever.
    QTest::mouseClick(ui.testButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.midiOut->Sent().size(), std::size_t{5}, 5000);
    QCOMPARE(rig.midiOut->Sent().back(), kSustainOff);
}

// Made under the main window, the dialog's rows (every value a release can send, 0 to 127) read
// as the editor's, in the window's font; made without a window, in the application's.
void ReleaseTest::dialogTakesItsWindowsFontOrNone_data() {
    QTest::addColumn<bool>("owned");
    QTest::newRow("under the main window") << true;
    QTest::newRow("without a parent") << false;
}

void ReleaseTest::dialogTakesItsWindowsFontOrNone() {
    QFETCH(bool, owned);
    ProgramRig rig;
    MainWindow& window = rig.Start();
    QVERIFY(window.font() != QApplication::font());
    ReleaseValueDialog dialog(QStringLiteral("Value on release"), 64, owned ? &window : nullptr);
    QCOMPARE(dialog.parentWidget(), owned ? &window : nullptr);
    QCOMPARE(dialog.font(), owned ? window.font() : QApplication::font());
    QCOMPARE(dialog.Value(), 64);
    const auto* values = dialog.findChild<ListBox*>(QStringLiteral("releaseValueList"));
    QCOMPARE(values->count(), 128);
    QCOMPARE(values->item(127)->text(), QStringLiteral("127"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ReleaseTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ReleaseTest.moc"
