// The real boxes and dialogs behind UserServices, the default error handler, and pedal
// reports handled while a box is open.

#include "ui/DesktopServices.h"

#include "UiFixture.h"
#include "ui/Application.h"
#include "ui/UserTexts.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Any other modal widget aborts the test program with its class name, so callers can use the
// result without a null check.
QMessageBox* Box(QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr)
        qFatal("not a message box: %s", modal->metaObject()->className());
    return box;
}

// The text is compared with its mnemonic mark, so "&Yes" matches and "Yes" does not. Null when no
// button has the label.
QAbstractButton* ButtonLabelled(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Raises for the first user event and takes the second.
class Thrower : public QObject {
public:
    int handled = 0;
    bool event(QEvent* event) override {
        // Only the posted user events count. Everything else keeps QObject's handling.
        if (event->type() != QEvent::User)
            return QObject::event(event);
        // Counts before it throws, so the raising event is included: 1 after the first event, 2
        // after the second.
        if (++handled == 1)
            throw std::runtime_error("Broken handler");
        return true;
    }
};

const std::string kTitle = "Quorvanev1.1a (gig)";

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. The box and dialog tests register a callback first and then make the call
// that opens the modal, because that call returns only when the callback has ended it.
class DesktopServicesTest : public QObject {
    Q_OBJECT

public:
    // Shows the errors of the application object's event handling.
    explicit DesktopServicesTest(RecordingServices& appErrors) : appErrors_(appErrors) {}

private slots:
    void plainMessageHasOkOnlyNoIconAndTheProgramsTitle();
    void errorBoxHasTheErrorIcon();
    void errorTextGetsAFullStopAfterCharactersAboveIt_data();
    void errorTextGetsAFullStopAfterCharactersAboveIt();
    void overwriteQuestionAnswers_data();
    void overwriteQuestionAnswers();
    void loadDialogWantsAnExistingPreset();
    void saveDialogAddsTheExtensionAndAsksNothing();
    void exceptionFromAnEventHandlerReachesTheDefaultHandler();
    void pedalReportsAreHandledWhileABoxIsOpen();

private:
    // Owned by main() and shared with the application object, so what earlier tests left in it has
    // to be cleared before use.
    RecordingServices& appErrors_;
};

void DesktopServicesTest::plainMessageHasOkOnlyNoIconAndTheProgramsTitle() {
    DesktopServices services;
    services.SetTitle(kTitle);
    // A failed QCOMPARE inside the callback only leaves the callback. The flag stays false then,
    // and it also stays false if no box ever opened.
    bool seen = false;
    WhenModalOpens([&seen](QWidget* modal) {
        QMessageBox* box = Box(modal);
        QCOMPARE(box->windowTitle(), QStringLiteral("Quorvanev1.1a (gig)"));
        QCOMPARE(box->text(), QStringLiteral("Midi device 2 failed to open"));
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        QCOMPARE(box->buttons().size(), 1);
        QCOMPARE(box->standardButton(box->buttons().front()), QMessageBox::Ok);
        seen = true;
        // Ends the box, which lets ShowMessage() return.
        box->buttons().front()->click();
    });
    services.ShowMessage("Midi device 2 failed to open");
    QVERIFY(seen);
}

void DesktopServicesTest::errorBoxHasTheErrorIcon() {
    DesktopServices services;
    services.SetTitle(kTitle);
    bool seen = false;
    WhenModalOpens([&seen](QWidget* modal) {
        QMessageBox* box = Box(modal);
        QCOMPARE(box->windowTitle(), QStringLiteral("Quorvanev1.1a (gig)"));
        // ErrorBoxText() has added the full stop. The box shows the text as it was given.
        QCOMPARE(box->text(), QStringLiteral("Unable to write to /x/y.qv."));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->buttons().size(), 1);
        seen = true;
        // Return presses the only button, so the box can be dismissed from the keyboard as well.
        QTest::keyClick(box, Qt::Key_Return);
    });
    services.ShowError(ErrorBoxText("Unable to write to /x/y.qv"));
    QVERIFY(seen);
}

// The rule compares the last byte with the full stop, code 46, and adds one only after a higher
// code. A comma is 44 and stays bare, a slash is 47 and gets the stop, and so does a letter.
void DesktopServicesTest::errorTextGetsAFullStopAfterCharactersAboveIt_data() {
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("letter") << QByteArray("Cannot Create System Shell Notification Icon")
                            << QByteArray("Cannot Create System Shell Notification Icon.");
    QTest::newRow("full stop") << QByteArray("Done.") << QByteArray("Done.");
    QTest::newRow("comma") << QByteArray("a,") << QByteArray("a,");
    QTest::newRow("slash") << QByteArray("/tmp/") << QByteArray("/tmp/.");
    // The last byte is 0xA9, which is 169 when read as unsigned and so above 46. Read as a signed
    // char it would be negative and get no full stop.
    QTest::newRow("8-bit") << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9.");
    // There is no last character to look at, and the text stays empty.
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void DesktopServicesTest::errorTextGetsAFullStopAfterCharactersAboveIt() {
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, shown);
    QCOMPARE(QByteArray::fromStdString(ErrorBoxText(what.toStdString())), shown);
}

// The second column is the answer expected from ConfirmOverwrite(): true means that the file may
// be overwritten.
void DesktopServicesTest::overwriteQuestionAnswers_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("Enter presses the default Yes") << "enter" << true;
    QTest::newRow("Escape presses No") << "escape" << false;
    QTest::newRow("No") << "no" << false;
    QTest::newRow("Yes") << "yes" << true;
    // Closing the box counts as Yes, although Escape counts as No. The two are separate rows
    // because they do not share an answer.
    QTest::newRow("close box") << "close" << true;
    // A box that vanishes without any button or close event must not lead to an overwrite.
    QTest::newRow("ended from outside") << "hide" << false;
}

void DesktopServicesTest::overwriteQuestionAnswers() {
    QFETCH(QString, action);
    QFETCH(bool, goesOn);
    DesktopServices services;
    WhenModalOpens([action](QWidget* modal) {
        QMessageBox* box = Box(modal);
        QCOMPARE(box->windowTitle(), QStringLiteral("Warning"));
        QCOMPARE(box->text(), QStringLiteral("File exists. Overwrite ?"));
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QAbstractButton* yes = ButtonLabelled(box, QStringLiteral("&Yes"));
        QAbstractButton* no = ButtonLabelled(box, QStringLiteral("&No"));
        // Checked before the action below, which clicks through these pointers.
        QVERIFY(yes != nullptr && no != nullptr);
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(box->defaultButton(), yes);
        QCOMPARE(box->escapeButton(), no);
        if (action == "enter")
            QTest::keyClick(box, Qt::Key_Return);
        else if (action == "escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == "no")
            no->click();
        else if (action == "yes")
            yes->click();
        else if (action == "close")
            box->close();
        else
            box->hide(); // as when the program quits while the box is open
    });
    QCOMPARE(services.ConfirmOverwrite(), goesOn);
    // No modal box may be left behind, whichever way it ended.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void DesktopServicesTest::loadDialogWantsAnExistingPreset() {
    QTemporaryDir dir;
    const QString preset = dir.filePath(QStringLiteral("live.qv"));
    // The dialog accepts existing files only, so the preset has to be on disk before it is
    // selected.
    WriteFile(preset, "[Button0]\n");
    DesktopServices services;

    WhenModalOpens([&dir, &preset](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Load Preset"));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Quorvane Presets (*.qv)")});
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("qv"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        // Canonical paths are compared because the temporary directory may be reached through a
        // symbolic link.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        dialog->selectFile(preset);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    // other.qv does not exist. Only its directory matters here, as the place where the dialog
    // opens.
    QCOMPARE(services.AskLoadPath(Local(dir.filePath(QStringLiteral("other.qv")))),
             std::optional<std::string>(Local(preset)));

    // A cancelled dialog gives no path, even though the path passed in names an existing file.
    WhenModalOpens([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QCOMPARE(services.AskLoadPath(Local(preset)), std::nullopt);
}

void DesktopServicesTest::saveDialogAddsTheExtensionAndAsksNothing() {
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("old.qv"));
    WriteFile(existing, "[Button0]\n");
    DesktopServices services;

    WhenModalOpens([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Save Preset"));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Quorvane Presets (*.qv)")});
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        // The dialog offers the current preset once it has read the directory.
        auto* files = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(files != nullptr);
        // Keeps the event loop running while it waits, so the reading of the directory can finish.
        QTRY_VERIFY(files->selectionModel()->hasSelection());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        QCOMPARE(name->text(), QStringLiteral("old.qv"));
        // Key events and focus depend on the window being active.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        name->setFocus();
        name->selectAll();
        // Typed without an extension. The default suffix makes "new set" into "new set.qv".
        QTest::keyClicks(name, QStringLiteral("new set"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    QCOMPARE(services.AskSavePath(Local(existing)),
             std::optional<std::string>(Local(dir.filePath(QStringLiteral("new set.qv")))));

    // An existing file goes through without a question of the dialog's own.
    WhenModalOpens([&existing](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        dialog->selectFile(existing);
        static_cast<QDialog*>(dialog)->accept();
    });
    // If the dialog asked about overwriting, accept() would stop at that question instead of
    // returning the path.
    QCOMPARE(services.AskSavePath(Local(existing)), std::optional<std::string>(Local(existing)));
}

void DesktopServicesTest::exceptionFromAnEventHandlerReachesTheDefaultHandler() {
    // The exception is caught by the program's own application class, so a plain QApplication
    // would make the rest of this test meaningless.
    QVERIFY(qobject_cast<Application*>(QCoreApplication::instance()) != nullptr);
    appErrors_.asked.clear();
    appErrors_.SetTitle(kTitle);

    Thrower thrower;
    // Both events wait in the queue until the event loop runs below. The second one shows that the
    // loop goes on after the first has thrown.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTRY_COMPARE(thrower.handled, 2);
    // One report for two events. The exception's text ends in a letter and so gets its full stop.
    QCOMPARE(appErrors_.asked, (std::vector<Asked>{{"error", "Broken handler.", kTitle}}));
}

void DesktopServicesTest::pedalReportsAreHandledWhileABoxIsOpen() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // Index 2 is combination 3, which is pedals 1 and 2 together. Channel 0 and kind 1 make the
    // status byte 0x90.
    rig.state.assignments.Set(2, Assignment{0, 1, 64, 127, 1});
    // The slot was set directly in the state, without the editor, so the pedals are given the
    // change here.
    rig.pedals->HandOver(rig.state.assignments, SnapshotChange::Edit);
    DesktopServices services;
    services.SetParentWindow(&window);

    std::size_t sentWhileOpen = 0;
    WhenModalOpens([&](QWidget* modal) {
        // Pedals 1 and 2 pressed and let go while the box is open.
        rig.HoldPedals(0x3);
        rig.HoldPedals(0x0);
        // Taken before the box is closed. A count taken afterwards could not tell reports handled
        // at once from reports held back until the box was gone.
        sentWhileOpen = rig.midiOut->Sent().size();
        Box(modal)->buttons().front()->click();
    });
    services.ShowMessage("Midi device 0 failed to open");
    // Two pedals down make one combination and one message, and letting them go adds none.
    QCOMPARE(sentWhileOpen, std::size_t{1});
    QCOMPARE(rig.midiOut->Sent().back(), (std::vector<std::uint8_t>{0x90, 64, 127}));
}

int main(int argc, char** argv) {
    // Declared first because the application and the test both refer to it, so it is destroyed
    // after them.
    RecordingServices appErrors;
    Application app(argc, argv, appErrors);
    DesktopServicesTest test(appErrors);
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopServicesTest.moc"
