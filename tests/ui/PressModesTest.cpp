// Toggles, long presses and preset steps from the window's side: the slot list's menu and the
// hold dialog, by mouse and by keyboard, the rows that show them, and the program that plays
// them: a toggle's row following the pedals, steps through a folder of presets, and nothing
// left held when a long press's action is cut short.

#include "UiFixture.h"
#include "storage/Preset.h"
#include "ui/ListBox.h"
#include "ui/MainWindowLayout.h"
#include "ui/MouseUpCheckBox.h"
#include "ui/QtText.h"
#include "ui/TrayIcon.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <map>

using namespace quorvane;
using namespace quorvane::test;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Sent = std::vector<Bytes>;

const Bytes kSustainOn{0xB0, 64, 127};
const Bytes kSustainOff{0xB0, 64, 0};

QByteArray Section(int slot, const QByteArray& keys) {
    return "[Button" + QByteArray::number(slot) + "]\n" + keys;
}

// Button 1 a Controller 80 (an effect), button 2 a Note On, button 3 a Program Change, button
// 4 off, button 8 the sustain pedal with release value 0.
const QByteArray kEditorSet =
    Section(0, "Active=1\nChannel=0\nPar1=80\nPar2=127\nMessage=2\n") +
    Section(1, "Active=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n") +
    Section(2, "Active=1\nChannel=0\nPar1=5\nPar2=0\nMessage=4\n") + Section(3, "Active=0\n") +
    Section(7, "Active=1\nChannel=0\nPar1=64\nPar2=127\nMessage=2\nRelease=0\n");

QString RowName(ListBox* list, int row) {
    QAccessibleInterface* cell = QAccessible::queryAccessibleInterface(list)->child(row);
    return cell != nullptr ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)");
}

// What the slot list's menu offers: each item's enabling and mark.
struct ItemState {
    bool enabled = false;
    bool checked = false;
};

struct MenuUse {
    bool opened = false;
    std::map<std::string, ItemState> items;
};

const std::string_view kModeItems[] = {kModeToggle, kModeStepNext, kModeStepPrevious, kHoldNothing,
                                       kHoldActAs};

// Opens the row's menu with the mouse, notes its mode items, and picks `pick` (or closes it).
MenuUse UseRowMenu(ListBox* list, int row, std::optional<std::string_view> pick) {
    MenuUse use;
    WhenMenuOpens([&use, pick](QMenu* menu) {
        use.opened = true;
        for (std::string_view text : kModeItems) {
            QAction* item = ItemNamed(menu, text);
            use.items[std::string(text)] = {item->isEnabled(), item->isChecked()};
        }
        if (pick)
            Click(menu, ItemNamed(menu, *pick));
        if (menu->isVisible())
            QTest::keyClick(menu, Qt::Key_Escape);
    });
    RightClickRow(list, row);
    QTest::qWait(20);
    return use;
}

// In the hold dialog: its caption, the row selected at first, whether the button's own row can
// be taken; then `pick` clicked and OK (or Cancel).
struct HoldDialogSeen {
    QString caption, listName, title;
    int selected = -2;
    bool ownRowEnabled = true;
};

std::shared_ptr<bool> WhenHoldDialogOpens(HoldDialogSeen& seen, int ownRow, std::optional<int> pick,
                                          bool accept) {
    return WhenModalOpens([&seen, ownRow, pick, accept](QWidget* modal) {
        seen.title = modal->windowTitle();
        seen.caption = modal->findChild<QLabel*>(QStringLiteral("holdButtonCaption"))->text();
        auto* list = modal->findChild<ListBox*>(QStringLiteral("holdButtonList"));
        seen.listName = list->accessibleName();
        seen.selected = list->SelectedRow();
        seen.ownRowEnabled = (list->item(ownRow)->flags() & Qt::ItemIsEnabled) != 0;
        // A click on the button's own row selects nothing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(ownRow)).center());
        if (pick)
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(*pick)).center());
        auto* box = modal->findChild<QDialogButtonBox*>();
        QTest::mouseClick(box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                          Qt::LeftButton);
    });
}

void ClickRow(ListBox* list, int row) {
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
}

// The settings of a run: the preset to start on and the long press's wait.
void WriteSettings(ProgramRig& rig, const QString& preset, int holdTimeMs) {
    WriteFile(rig.PathOf(QStringLiteral("quorvane.ini")),
              "[Quorvane]\npreset_path=" + QFile::encodeName(rig.PathOf(preset)) +
                  "\nhold_time=" + QByteArray::number(holdTimeMs) + "\n");
}

TrayIcon* TrayThatShows(QWidget* window) {
    return new TrayIcon(
        window, [] { return true; });
}

} // namespace

class PressModesTest : public QObject {
    Q_OBJECT

private slots:
    void menuSetsEachModeAndTheRowShowsIt();
    void widestRowsOfEveryModeShowWhole();
    void everyEntryIsReachedFromTheKeyboard();
    void toggleRowFollowsThePedals();
    void stepsWalkTheFolderAndStopAtItsEnds();
    void heldActionIsReleasedFirst_data();
    void heldActionIsReleasedFirst();
    void waitingHoldSendsNothingWhenCutShort_data();
    void waitingHoldSendsNothingWhenCutShort();
};

void PressModesTest::menuSetsEachModeAndTheRowShowsIt() {
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), kEditorSet);
    const MainWindowControls ui(rig.Start());
    ListBox* rows = ui.slotList;

    // A Controller: every item is offered, none marked but "When held: nothing".
    MenuUse menu = UseRowMenu(rows, 0, kModeToggle);
    QVERIFY(menu.opened);
    for (std::string_view text : kModeItems)
        QVERIFY2(menu.items[std::string(text)].enabled, std::string(text).c_str());
    QVERIFY(!menu.items[std::string(kModeToggle)].checked);
    QVERIFY(menu.items[std::string(kHoldNothing)].checked);
    QVERIFY(rig.state.assignments.At(0).toggle);
    QCOMPARE(rows->item(0)->text(),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 80 ]-[ 127 ]-[ off ]"));
    QCOMPARE(RowName(rows, 0),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 80 ]-[ 127 ], toggle, now off"));
    QVERIFY(UseRowMenu(rows, 0, std::nullopt).items[std::string(kModeToggle)].checked);

    // The long press: the dialog greys the button itself and starts on the first other one.
    HoldDialogSeen dialog;
    auto leftOpen = WhenHoldDialogOpens(dialog, 0, 7, true);
    UseRowMenu(rows, 0, kHoldActAs);
    QVERIFY(!*leftOpen);
    QCOMPARE(dialog.title, ToQString(kHoldDialogTitle));
    QCOMPARE(dialog.caption, QStringLiteral("Button 1 held acts as button"));
    QCOMPARE(dialog.listName, dialog.caption);
    QCOMPARE(dialog.selected, 1);
    QVERIFY(!dialog.ownRowEnabled);
    QCOMPARE(rig.state.assignments.At(0).hold, std::uint8_t{7});
    QCOMPARE(rows->item(0)->text(),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 80 ]-[ 127 ]-[ off ]-[ held: 8 ]"));
    QCOMPARE(RowName(rows, 0), QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 80 ]-[ 127 ], toggle, now "
                                              "off, when held: act as button 8"));
    // Cancel keeps it; the dialog shows the button it acts as.
    leftOpen = WhenHoldDialogOpens(dialog, 0, 3, false);
    QVERIFY(UseRowMenu(rows, 0, kHoldActAs).items[std::string(kHoldActAs)].checked);
    QCOMPARE(dialog.selected, 7);
    QCOMPARE(rig.state.assignments.At(0).hold, std::uint8_t{7});

    // A Program Change does not toggle; a button switched off neither, but it may step.
    menu = UseRowMenu(rows, 2, std::nullopt);
    QVERIFY(!menu.items[std::string(kModeToggle)].enabled);
    QVERIFY(menu.items[std::string(kModeStepNext)].enabled);
    menu = UseRowMenu(rows, 3, kModeStepPrevious);
    QVERIFY(!menu.items[std::string(kModeToggle)].enabled);
    QVERIFY(menu.items[std::string(kHoldActAs)].enabled);
    QCOMPARE(rig.state.assignments.At(3).step, PresetStep::Previous);
    QCOMPARE(rows->item(3)->text(), QStringLiteral("4 -[ Step previous ]"));

    // Stepping switches the button's message off, in the editor too; the step is the one mode.
    menu = UseRowMenu(rows, 1, kModeStepNext);
    QCOMPARE(rig.state.assignments.At(1).step, PresetStep::Next);
    QCOMPARE(rig.state.assignments.At(1).active, 0);
    QCOMPARE(rig.state.assignments.At(1).data1, 60); // the message is kept for later
    QCOMPARE(rows->item(1)->text(), QStringLiteral("2 -[ Step next ]"));
    QVERIFY(!ui.activeBox->isChecked());
    QVERIFY(!ui.kindList->isEnabled());
    QVERIFY(!ui.testButton->isEnabled());
    // The toggle of button 1 is taken away by picking it again.
    menu = UseRowMenu(rows, 0, kModeToggle);
    QVERIFY(!rig.state.assignments.At(0).toggle);
    QCOMPARE(rows->item(0)->text(),
             QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 80 ]-[ 127 ]-[ held: 8 ]"));
    UseRowMenu(rows, 0, kHoldNothing);
    QCOMPARE(rig.state.assignments.At(0).hold, std::nullopt);
    QCOMPARE(rows->item(0)->text(), QStringLiteral("1 -[ Controller ]-[ 1 ]-[ 80 ]-[ 127 ]"));
    QVERIFY(!rows->item(0)->data(Qt::AccessibleTextRole).isValid());

    // Ticking Active on the step button gives it its message back, and it steps no more.
    ClickRow(rows, 1);
    QTest::mouseClick(ui.activeBox, Qt::LeftButton, {}, QPoint(8, ui.activeBox->height() / 2));
    QCOMPARE(rig.state.assignments.At(1).step, PresetStep::None);
    QCOMPARE(rows->item(1)->text(), QStringLiteral("2 -[ Note On ]-[ 1 ]-[ 60 ]-[ 100 ]"));
    // Picking the marked step again takes it away: the button stays off.
    UseRowMenu(rows, 3, kModeStepPrevious);
    QCOMPARE(rig.state.assignments.At(3).step, PresetStep::None);
    QCOMPARE(rows->item(3)->text(), QStringLiteral("4"));

    // Saved, the modes read back as set.
    UseRowMenu(rows, 3, kModeStepNext);
    rig.services.saveAnswers.push_back(Local(rig.PathOf(QStringLiteral("saved.qv"))));
    rig.program->SavePresetCommand();
    const QByteArray saved = ReadFile(rig.PathOf(QStringLiteral("saved.qv")));
    QVERIFY2(saved.contains("[Button3]\nActive=0\nChannel=0\nPar1=0\nPar2=0\nMessage=0\nStep=1\n"),
             saved);
    QVERIFY(rig.services.Texts("error").empty());

    // One past the last slot is no slot: no mode changes, no edit is told, no row is drawn.
    const AssignmentMap before = rig.state.assignments;
    QSignalSpy edited(&rig.program->Window(), &MainWindow::AssignmentEdited);
    rig.program->Window().SetToggle(kAssignmentCount, true);
    rig.program->Window().SetStep(kAssignmentCount, PresetStep::Next);
    rig.program->Window().SetHold(kAssignmentCount, 0);
    rig.program->Window().ShowToggle(kAssignmentCount, true);
    rig.program->Window().ShowToggle(kAssignmentCount, false);
    QCOMPARE(rig.state.assignments, before);
    QCOMPARE(edited.count(), 0);
}

// The window's font is fitted to the rows without modes; a row with them is drawn narrower, just
// enough to show whole.
void PressModesTest::widestRowsOfEveryModeShowWhole() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    for (std::uint8_t kind = 0; kind < 4; ++kind) {
        Assignment widest{15, kind, 127, 127, 1, 127};
        widest.toggle = true;
        widest.hold = 14;
        rig.state.assignments.Set(10 + kind, widest);
    }
    Assignment step{.step = PresetStep::Previous};
    step.hold = 14;
    rig.state.assignments.Set(0, step);
    window.ShowLoadedPreset();
    window.ShowToggle(13, true);
    QCOMPARE(ui.slotList->item(13)->text(),
             QStringLiteral("14 -[ Poly Pressure ]-[ 16 ]-[ 127 ]-[ 127/127 ]-[ on ]-[ "
                            "held: 15 ]"));
    QCOMPARE(ui.slotList->item(0)->text(), QStringLiteral("1 -[ Step previous ]-[ held: 15 ]"));
    const int margin = 2 * (window.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (int row = 0; row < ui.slotList->count(); ++row) {
        QListWidgetItem* item = ui.slotList->item(row);
        const QVariant rowFont = item->data(Qt::FontRole);
        const QFont shown = rowFont.isValid() ? rowFont.value<QFont>() : ui.slotList->font();
        QVERIFY2(ui.slotList->visualItemRect(item).width() - margin >=
                     QFontMetrics(shown).horizontalAdvance(item->text()),
                 qPrintable(item->text()));
    }
}

// Keyboard only: Shift+F10 (and the menu key) opens the selected row's menu, the arrow keys
// reach every item, Enter takes one; the hold dialog's list takes the arrow keys and Enter.
void PressModesTest::everyEntryIsReachedFromTheKeyboard() {
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), kEditorSet);
    const MainWindowControls ui(rig.Start());
    ui.slotList->setFocus();
    QTest::keyClick(ui.slotList, Qt::Key_Down); // button 2, a Note On

    // Down from the top: every item, each once, before the first comes round again.
    std::vector<QString> reached;
    std::size_t enabledItems = 0;
    WhenMenuOpens([&](QMenu* menu) {
        for (QAction* action : menu->actions())
            enabledItems += action->isSeparator() || !action->isEnabled() ? 0 : 1;
        for (std::size_t i = 0; i <= enabledItems; ++i) {
            QTest::keyClick(menu, Qt::Key_Down);
            reached.push_back(menu->activeAction() ? menu->activeAction()->text() : QString());
        }
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    QTest::keyClick(ui.slotList, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(enabledItems, std::size_t{7});
    QCOMPARE(reached.size(), enabledItems + 1);
    QCOMPARE(reached.front(), ToQString(kReleaseNothing));
    QCOMPARE(reached.back(), reached.front());
    for (std::string_view text : kModeItems)
        QVERIFY2(std::count(reached.begin(), reached.end(), ToQString(text)) == 1,
                 std::string(text).c_str());

    // The hold from the keyboard: its item is the last one, Up from the top.
    auto leftOpen = WhenModalOpens([](QWidget* modal) {
        auto* list = modal->findChild<ListBox*>(QStringLiteral("holdButtonList"));
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    });
    WhenMenuOpens([](QMenu* menu) {
        QTest::keyClick(menu, Qt::Key_Up);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(ui.slotList, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(rig.state.assignments.At(1).hold.has_value());
    QVERIFY(!*leftOpen);
    // It started on button 1 and went down to button 4, skipping the button itself.
    QCOMPARE(rig.state.assignments.At(1).hold, std::uint8_t{3});

    // The menu key opens the same menu; Toggle is the fourth item.
    WhenMenuOpens([](QMenu* menu) {
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint at = ui.slotList->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, ui.slotList->mapToGlobal(at));
    QApplication::sendEvent(ui.slotList, &menuKey);
    QTRY_VERIFY(rig.state.assignments.At(1).toggle);
    QCOMPARE(ui.slotList->SelectedRow(), 1);
}

// The row tells whether the toggle is on, as the pedals turn it; another preset turns it off
// and sends nothing for it.
void PressModesTest::toggleRowFollowsThePedals() {
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("default.qv")),
              kEditorSet + Section(4, "Active=1\nChannel=0\nPar1=81\nPar2=100\nMessage=2\n"
                                      "Release=20\nToggle=1\n"));
    const MainWindowControls ui(rig.Start());
    QCOMPARE(ui.slotList->item(4)->text(),
             QStringLiteral("5 -[ Controller ]-[ 1 ]-[ 81 ]-[ 100/20 ]-[ off ]"));
    rig.HoldPedals(0x5);
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent(), (Sent{{0xB0, 81, 100}}));
    QCOMPARE(ui.slotList->item(4)->text(),
             QStringLiteral("5 -[ Controller ]-[ 1 ]-[ 81 ]-[ 100/20 ]-[ on ]"));
    QCOMPARE(RowName(ui.slotList, 4),
             QStringLiteral("5 -[ Controller ]-[ 1 ]-[ 81 ]-[ 100 ], on release: send value 20, "
                            "toggle, now on"));
    rig.HoldPedals(0x5);
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent(), (Sent{{0xB0, 81, 100}, {0xB0, 81, 20}}));
    QVERIFY(ui.slotList->item(4)->text().endsWith(QStringLiteral("[ off ]")));
    rig.HoldPedals(0x5);
    rig.HoldPedals(0x0);
    QVERIFY(ui.slotList->item(4)->text().endsWith(QStringLiteral("[ on ]")));

    // An edit keeps it on; the same preset loaded again starts it off, and nothing is sent.
    ClickRow(ui.slotList, 4);
    ClickRow(ui.data1List, 82);
    QVERIFY(ui.slotList->item(4)->text().endsWith(QStringLiteral("[ on ]")));
    rig.program->LoadPresetCommand();
    QCOMPARE(rig.midiOut->Sent().size(), std::size_t{3});
    QVERIFY(ui.slotList->item(4)->text().endsWith(QStringLiteral("[ off ]")));
    rig.HoldPedals(0x5);
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent().back(), (Bytes{0xB0, 81, 100}));
}

// Three songs in a folder, each with button 1 stepping back, button 2 forward and button 3
// playing the song's note. Nothing is loaded at either end; each step loads as Load Preset does
// (first row selected, caption) and is the preset of the next start. (The name by the tray icon
// shows where there is a tray: the end-to-end test looks for it.)
void PressModesTest::stepsWalkTheFolderAndStopAtItsEnds() {
    ProgramRig rig;
    const QByteArray steps = Section(0, "Active=0\nStep=-1\n") + Section(1, "Active=0\nStep=1\n");
    const struct {
        const char* file;
        int note;
    } songs[] = {{"1 intro.qv", 1}, {"2 verse.qv", 2}, {"10 outro.qv", 10}};
    for (const auto& song : songs)
        WriteFile(rig.PathOf(QString::fromLatin1(song.file)),
                  steps + Section(2, "Active=1\nChannel=0\nPar1=" + QByteArray::number(song.note) +
                                         "\nPar2=100\nMessage=1\n"));
    WriteFile(rig.PathOf(QStringLiteral("notes.txt")), "not a preset");
    WriteSettings(rig, QStringLiteral("1 intro.qv"), 500);
    MainWindow& window = rig.Start(TrayThatShows);
    const MainWindowControls ui(window);

    const auto press = [&rig](std::uint32_t pedals) {
        rig.HoldPedals(pedals);
        rig.HoldPedals(0x0);
    };
    const auto song = [&rig] { return QString::fromStdString(PresetName(rig.state.presetPath)); };
    ClickRow(ui.slotList, 6);
    press(0x2);
    QCOMPARE(song(), QStringLiteral("2 verse"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (2 verse)"));
    QCOMPARE(rig.services.title, std::string("Quorvanev1.1a (2 verse)"));
    QCOMPARE(ui.slotList->SelectedRow(), 0);
    QCOMPARE(ui.slotList->item(2)->text(), QStringLiteral("3 -[ Note On ]-[ 1 ]-[ 2 ]-[ 100 ]"));
    press(0x3);
    press(0x2);
    QCOMPARE(song(), QStringLiteral("10 outro"));
    press(0x2); // the last: nothing
    QCOMPARE(song(), QStringLiteral("10 outro"));
    press(0x3);
    for (const char* back : {"2 verse", "1 intro", "1 intro"}) {
        press(0x1);
        QCOMPARE(song(), QString::fromLatin1(back));
    }
    press(0x3);
    // The steps sent nothing; each song's button 3 played its own note.
    QCOMPARE(rig.midiOut->Sent(), (Sent{{0x90, 2, 100}, {0x90, 10, 100}, {0x90, 1, 100}}));
    QVERIFY(rig.services.asked.empty());

    // Played from the second song on, at the next start.
    press(0x2);
    rig.Stop();
    const QByteArray settings = ReadFile(rig.PathOf(QStringLiteral("quorvane.ini")));
    QVERIFY2(settings.contains("preset_path=" + QFile::encodeName(rig.PathOf("2 verse.qv")) + "\n"),
             settings);
    QVERIFY2(settings.contains("hold_time=500\n"), settings); // kept, never written
}

// What ends a long press's action while its pedals are still down.
enum class Ending { DeviceChanged, PresetLoaded, Stepped, PedalboardUnplugged, Quit };
Q_DECLARE_METATYPE(Ending)

namespace {

// Button 1 held acts as button 8, the sustain pedal; "z next.qv" lies beside the default
// preset, for a step.
void StartOnHeldSustain(ProgramRig& rig, int holdTimeMs) {
    const QByteArray preset =
        Section(0, "Active=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\nHold=8\n") +
        Section(7, "Active=1\nChannel=0\nPar1=64\nPar2=127\nMessage=2\nRelease=0\n");
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), preset);
    WriteFile(rig.PathOf(QStringLiteral("z next.qv")), preset);
    WriteSettings(rig, QStringLiteral("default.qv"), holdTimeMs);
    rig.Start();
}

void End(ProgramRig& rig, Ending ending) {
    switch (ending) {
    case Ending::DeviceChanged: {
        const MainWindowControls ui(rig.program->Window());
        ui.deviceBox->setFocus();
        QTest::keyClick(ui.deviceBox, Qt::Key_Down);
        break;
    }
    case Ending::PresetLoaded:
        rig.program->LoadPresetCommand();
        break;
    case Ending::Stepped:
        rig.program->StepPresetCommand(PresetStep::Next);
        break;
    case Ending::PedalboardUnplugged:
        rig.joystick->unplugged = true;
        QTRY_VERIFY_WITH_TIMEOUT(!rig.joystick->open, 5000);
        QCoreApplication::processEvents();
        break;
    case Ending::Quit:
        rig.Stop();
        break;
    }
}

} // namespace

void PressModesTest::heldActionIsReleasedFirst_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("device changed") << Ending::DeviceChanged;
    QTest::newRow("preset loaded") << Ending::PresetLoaded;
    QTest::newRow("stepped") << Ending::Stepped;
    QTest::newRow("pedalboard unplugged") << Ending::PedalboardUnplugged;
    QTest::newRow("quit") << Ending::Quit;
}

// The long press's action is the sustain: its release goes once, first, to the device the
// press went to; the pedal's own release later sends nothing.
void PressModesTest::heldActionIsReleasedFirst() {
    QFETCH(Ending, ending);
    ProgramRig rig;
    StartOnHeldSustain(rig, 200);
    rig.HoldPedals(0x1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.midiOut->Sent(), Sent{kSustainOn}, 5000);
    End(rig, ending);
    QCOMPARE(rig.midiOut->Sent(), (Sent{kSustainOn, kSustainOff}));
    QCOMPARE(rig.midiOut->SentTo(), (std::vector<std::optional<int>>{0, 0}));
    if (ending == Ending::Quit)
        return;
    if (ending == Ending::PedalboardUnplugged) {
        rig.joystick->unplugged = false;
        QTRY_VERIFY_WITH_TIMEOUT(rig.joystick->open, 5000);
    }
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent().size(), std::size_t{2});
    // The next long press holds the sustain again.
    rig.HoldPedals(0x1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.midiOut->Sent().size(), std::size_t{3}, 5000);
    rig.HoldPedals(0x0);
    QCOMPARE(rig.midiOut->Sent().back(), kSustainOff);
}

void PressModesTest::waitingHoldSendsNothingWhenCutShort_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("pedalboard unplugged") << Ending::PedalboardUnplugged;
    QTest::newRow("quit") << Ending::Quit;
}

// Cut short before the hold time is up, the press has done nothing and does nothing later.
void PressModesTest::waitingHoldSendsNothingWhenCutShort() {
    QFETCH(Ending, ending);
    ProgramRig rig;
    constexpr int kHoldMs = 1000;
    StartOnHeldSustain(rig, kHoldMs);
    rig.HoldPedals(0x1);
    End(rig, ending);
    if (ending == Ending::PedalboardUnplugged) {
        QTest::qWait(kHoldMs + 300);
        rig.joystick->pedals = 0x0;
        rig.joystick->unplugged = false;
        QTRY_VERIFY_WITH_TIMEOUT(rig.joystick->open, 5000);
        rig.HoldPedals(0x0);
    }
    QCOMPARE(rig.midiOut->Sent(), Sent{});
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PressModesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PressModesTest.moc"
