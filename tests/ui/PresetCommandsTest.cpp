// Load Preset and Save Preset from the main window: the dialogs' outcomes, the overwrite
// question, the current preset path and the caption that names it.

#include "UiFixture.h"
#include "core/AppInfo.h"
#include "storage/Preset.h"
#include "ui/ListBox.h"
#include "ui/MouseUpCheckBox.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// One active slot, and one that differs from an empty slot in every value a test looks at. Slot 0
// with Message=1 and Channel=0 gives status byte 0x90 and the row text "1 -[ Note On ]-[ 1 ]-[ 60
// ]-[ 100 ]": slots and channels count from 0 in the file and from 1 on screen.
const QByteArray kLiveSet = "[Button0]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n";

// Press and release land on the button's centre and are handled before the call returns, so the
// tests can check the outcome on the next line without waiting.
void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// Each test builds its own rig, so no preset, answer or recorded question passes from one to the
// next. Dialog answers have to be queued before the click that opens the dialog; an empty queue
// stands for Cancel.
class PresetCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void loadTakesTheChosenFileAndShowsItsFirstSlot();
    void cancelledLoadReadsTheCurrentPresetAgain();
    void cancelledSaveChangesNothing();
    void saveToANewFileAsksNothing();
    void overwriteQuestionDecides_data();
    void overwriteQuestionDecides();
    void failedSaveIsShownAndThePresetThereStaysCurrent();
    void captionNamesThePresetWithoutDirectoryAndExtension_data();
    void captionNamesThePresetWithoutDirectoryAndExtension();
};

void PresetCommandsTest::loadTakesTheChosenFileAndShowsItsFirstSlot() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // No preset file has been written at this point, yet the caption already names the default
    // one.
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (default)"));
    const QString live = rig.PathOf(QStringLiteral("live set.qv"));
    WriteFile(live, kLiveSet);
    // Leaves row 0, so that finding row 0 selected after the load proves that the load moved the
    // selection.
    ui.slotList->SetSelectedRow(6);
    window.ShowSelectedSlot();

    rig.services.loadAnswers.push_back(Local(live));
    Click(ui.loadButton);

    // The dialog was given the preset that was current before the load, and the caption recorded
    // with it is still the old one. Being the last entry, it also shows that no error or question
    // followed.
    QCOMPARE(rig.services.asked.back(),
             (Asked{"load", Local(rig.PathOf(QStringLiteral("default.qv"))),
                    "Quorvanev1.1a (default)"}));
    QCOMPARE(rig.state.presetPath, Local(live));
    QCOMPARE(rig.state.assignments.At(0).active, 1);
    QCOMPARE(rig.state.assignments.Status(0), 0x90);
    QCOMPARE(ui.slotList->SelectedRow(), 0);
    QCOMPARE(ui.slotList->item(0)->text(), QStringLiteral("1 -[ Note On ]-[ 1 ]-[ 60 ]-[ 100 ]"));
    QVERIFY(ui.activeBox->isChecked());
    // Rows of this list count from 0, so Par1=60 selects row 60.
    QCOMPARE(ui.data1List->SelectedRow(), 60);
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (live set)"));
    // The title is kept in two places, the window and the services, and both have to follow the
    // load.
    QCOMPARE(rig.services.title, std::string("Quorvanev1.1a (live set)"));
}

void PresetCommandsTest::cancelledLoadReadsTheCurrentPresetAgain() {
    ProgramRig rig;
    // Has to be there before Start, which reads it: the click below can then turn Active from 1 to
    // 0.
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), kLiveSet);
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // An unsaved edit, and another row selected.
    QTest::mouseClick(ui.activeBox, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(rig.state.assignments.At(0).active, 0);
    ui.slotList->SetSelectedRow(3);
    window.ShowSelectedSlot();
    const std::string before = rig.state.presetPath;

    Click(ui.loadButton); // no answer queued: the dialog is cancelled

    QCOMPARE(rig.state.presetPath, before);
    // The edit was made in memory only and the file still says Active=1. The 1 is back because the
    // file was read again, so a cancelled load drops unsaved edits.
    QCOMPARE(rig.state.assignments.At(0).active, 1);
    QCOMPARE(ui.slotList->SelectedRow(), 0);
    QVERIFY(ui.activeBox->isChecked());
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (default)"));
}

void PresetCommandsTest::cancelledSaveChangesNothing() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    const std::string before = rig.state.presetPath;

    Click(ui.saveButton);

    QCOMPARE(rig.services.Texts("save").size(), std::size_t{1});
    QCOMPARE(rig.services.Texts("question").size(), std::size_t{0});
    QCOMPARE(rig.state.presetPath, before);
    // The test never wrote default.qv; if it existed now, the cancelled save would have written to
    // the current path.
    QVERIFY(!QFileInfo::exists(rig.PathOf(QStringLiteral("default.qv"))));
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (default)"));
}

void PresetCommandsTest::saveToANewFileAsksNothing() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // The values are channel, message kind, first and second data byte, and active. They go
    // straight into the state, past the window's controls, and slot 4 is written as [Button4].
    rig.state.assignments.Set(4, Assignment{2, 2, 7, 99, 1});
    const QString target = rig.PathOf(QStringLiteral("gig.qv"));

    rig.services.saveAnswers.push_back(Local(target));
    Click(ui.saveButton);

    QCOMPARE(rig.services.Texts("question").size(), std::size_t{0});
    QCOMPARE(rig.state.presetPath, Local(target));
    QVERIFY(
        ReadFile(target).contains("[Button4]\nActive=1\nChannel=2\nPar1=7\nPar2=99\nMessage=2"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (gig)"));
    QCOMPARE(rig.services.title, std::string("Quorvanev1.1a (gig)"));
}

void PresetCommandsTest::overwriteQuestionDecides_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void PresetCommandsTest::overwriteQuestionDecides() {
    QFETCH(bool, yes);
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    const QString target = rig.PathOf(QStringLiteral("old.qv"));
    // The old file has no Active=1 while slot 0 in memory is active, so that text tells afterwards
    // which of the two is on disk.
    WriteFile(target, "[Button0]\nActive=0\n");
    rig.state.assignments.Set(0, Assignment{0, 1, 60, 100, 1});
    const std::string before = rig.state.presetPath;

    rig.services.saveAnswers.push_back(Local(target));
    rig.services.overwriteAnswers.push_back(yes);
    Click(ui.saveButton);

    QCOMPARE(rig.services.Texts("question"), std::vector<std::string>{"File exists. Overwrite ?"});
    QCOMPARE(ReadFile(target).contains("Active=1"), yes);
    // On "no", the file, the path and the caption all stay as they were; the name chosen in the
    // dialog is dropped.
    QCOMPARE(rig.state.presetPath, yes ? Local(target) : before);
    QCOMPARE(window.windowTitle(), yes ? QStringLiteral("Quorvanev1.1a (old)")
                                       : QStringLiteral("Quorvanev1.1a (default)"));
}

// The preset that is there stays the current one: the caption names it, and the settings
// written at the quit point to it, so the next start loads it, not an empty preset from a file
// that was never written.
void PresetCommandsTest::failedSaveIsShownAndThePresetThereStaysCurrent() {
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), kLiveSet);
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    const std::string before = rig.state.presetPath;
    // A file stands where the directory should be: even root cannot write there.
    WriteFile(rig.PathOf(QStringLiteral("blocked")), "");
    const QString target = rig.PathOf(QStringLiteral("blocked/x.qv"));

    rig.services.saveAnswers.push_back(Local(target));
    Click(ui.saveButton);

    QCOMPARE(rig.services.Texts("error"),
             std::vector<std::string>{"Unable to write to " + Local(target) + "."});
    // The caption recorded with the error still names the old preset, so the path is not switched
    // first and put back after the failure.
    QCOMPARE(rig.services.asked.back().title, std::string("Quorvanev1.1a (default)"));
    QCOMPARE(rig.state.presetPath, before);
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (default)"));

    // The window still works.
    QTest::mouseClick(ui.activeBox, Qt::LeftButton, {}, QPoint(8, 8));
    QCOMPARE(rig.state.assignments.At(0).active, 0);

    // Stopping writes the settings, so it has to come before they are read back below.
    rig.Stop();
    QCOMPARE(LoadSettings(rig.Where(), rig.files, std::nullopt).presetPath, before);
}

void PresetCommandsTest::captionNamesThePresetWithoutDirectoryAndExtension_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("caption");
    QTest::newRow("spaces") << "live set.qv"
                            << "Quorvanev1.1a (live set)";
    // Only the part after the last dot is cut.
    QTest::newRow("two dots") << "live.set.qv"
                              << "Quorvanev1.1a (live.set)";
    // The only dot is the first character, so cutting the extension leaves an empty name between
    // the brackets.
    QTest::newRow("extension alone") << ".qv"
                                     << "Quorvanev1.1a ()";
    QTest::newRow("no dot") << "plain"
                            << "Quorvanev1.1a (plain)";
}

void PresetCommandsTest::captionNamesThePresetWithoutDirectoryAndExtension() {
    QFETCH(QString, file);
    QFETCH(QString, caption);
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // Gives every path a directory that the caption must drop: "sets/live.set.qv" shows as
    // "live.set".
    QVERIFY(QDir(rig.dir.path()).mkdir(QStringLiteral("sets")));

    rig.services.saveAnswers.push_back(Local(rig.PathOf(QStringLiteral("sets/") + file)));
    Click(ui.saveButton);

    QCOMPARE(window.windowTitle(), caption);
    QCOMPARE(rig.services.title, caption.toStdString());
}

int main(int argc, char** argv) {
    // Qt needs the application object before the first widget, and the tests create windows.
    QApplication app(argc, argv);
    PresetCommandsTest test;
    // The result is nonzero when a test fails, which makes it the exit code a test runner needs.
    return QTest::qExec(&test, argc, argv);
}

#include "PresetCommandsTest.moc"
