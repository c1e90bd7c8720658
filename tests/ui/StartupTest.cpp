// Start-up and shut-down of the main window: the messages in their order with their titles,
// the window shown only afterwards, the settings applied and written back, the capture and the
// device released, and failures of a step shown without stopping the program.

#include "UiFixture.h"
#include "storage/Preset.h"
#include "ui/AboutBox.h"
#include "ui/ListBox.h"
#include "ui/MouseUpCheckBox.h"
#include "ui/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// These texts are compared whole with what the rig recorded, so a changed capital or full stop in
// the program fails the test.
const std::string kNoDriver =
    "No joystick drivers found. See readme.txt for proper setup of drivers";
const std::string kProbeError = "Error during detecting of joystick";
const std::string kNotConnected = "Pedalboard isn't connected. See readme.txt for details";
const std::string kButtons = "4-button joystick driver required. See readme.txt for details";
const std::string kTrayRefused = "Cannot Create System Shell Notification Icon.";

// Without a second argument TrayIcon decides for itself whether a tray can be shown. The tests use
// this as the refused case, so they need a platform without a notification area.
TrayIcon* RealTray(QWidget* window) {
    return new TrayIcon(window);
}
// A tray icon on a desktop that has a notification area.
TrayIcon* TrayThatShows(QWidget* window) {
    return new TrayIcon(
        window, [] { return true; });
}

// A missing icon counts as not shown, so this can be asked after a start-up that ended before its
// tray step.
bool TrayShown(QWidget& window) {
    auto* icon = window.findChild<QSystemTrayIcon*>();
    return icon != nullptr && icon->isVisible();
}

// Finds the action by its object name, not by its visible text. The icon and its menu must exist:
// neither is checked for null, so call this after a start with TrayThatShows.
QAction* TrayCommand(QWidget& window, const char* name) {
    return window.findChild<QSystemTrayIcon*>()->contextMenu()->findChild<QAction*>(
        QString::fromLatin1(name));
}

QString TrayToolTip(QWidget& window) {
    return window.findChild<QSystemTrayIcon*>()->toolTip();
}

// Looks through the application's windows instead of taking one, because it is called from inside
// rig.Start(), before that has returned the window.
bool MainWindowVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<MainWindow*>(widget) != nullptr && widget->isVisible())
            return true;
    return false;
}

} // namespace

using Messages = std::vector<std::string>;
// Needed for a test data column of this type. The macro specialises a Qt template, so it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Messages)

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void messagesComeInOrderBeforeTheWindowShows_data();
    void messagesComeInOrderBeforeTheWindowShows();
    void pedalsDownAtTheEndOfTheStartUpAreNoPress_data();
    void pedalsDownAtTheEndOfTheStartUpAreNoPress();
    void settingsPlaceTheWindowAndAreWrittenBackAtQuit();
    void shutDownRunsOnceWhicheverWayTheWindowCloses();
    void shutDownGivesEverythingBackBeforeTheSettingsAreWritten_data();
    void shutDownGivesEverythingBackBeforeTheSettingsAreWritten();
    void closingTheWindowEndsTheEventLoop();
    void trayMenuRunsTheWindowsCommands();
    void aboutShowsTheVersionAndThePollingPeriodRead();
    void failedStartUpStepEndsTheStartUpButNotTheProgram();
    void failedSettingsWriteIsShownAndTheShutDownEnds();
    void minimizedStartWaitsInTheTrayOrMinimises();
    void aboutShowsThePollingPeriodInUse_data();
    void aboutShowsThePollingPeriodInUse();
    void unpluggedPedalboardIsToldInTheTrayAndReArmedWhenBack();
};

void StartupTest::messagesComeInOrderBeforeTheWindowShows_data() {
    QTest::addColumn<std::uint32_t>("drivers");
    // The probe result travels as an int, since no metatype is declared for ProbeResult here; the
    // test casts it back.
    QTest::addColumn<int>("probe");
    QTest::addColumn<std::uint32_t>("buttons");
    QTest::addColumn<Messages>("pedalMessages");
    QTest::addColumn<bool>("capture");
    QTest::addColumn<bool>("midiFails");
    QTest::addColumn<bool>("trayRefused");

    // Capture follows the probe result alone: six buttons bring a message, yet the pedals are
    // read. The messages stand in the order in which they must appear.
    const struct {
        const char* name;
        std::uint32_t drivers;
        ProbeResult probe;
        std::uint32_t buttons;
        Messages messages;
        bool capture;
    } situations[] = {
        {"no driver", 0, ProbeResult::NotFound, 4, {kNoDriver, kNotConnected, kButtons}, false},
        {"pedalboard", 1, ProbeResult::Found, 4, {}, true},
        {"six buttons", 1, ProbeResult::Found, 6, {kButtons}, true},
        {"probe error", 1, ProbeResult::InvalidParameter, 4, {kProbeError, kNotConnected}, false},
        {"unplugged", 1, ProbeResult::NotFound, 2, {kNotConnected, kButtons}, false},
    };
    // Five situations, each with two MIDI and two tray outcomes, give 20 rows. "no driver, MIDI
    // fails, no tray" is the longest: three pedal messages, the failed open and the tray's error,
    // five boxes in all.
    for (const auto& s : situations)
        for (bool midiFails : {false, true})
            for (bool trayRefused : {false, true})
                QTest::addRow("%s%s%s", s.name, midiFails ? ", MIDI fails" : "",
                              trayRefused ? ", no tray" : "")
                    << s.drivers << static_cast<int>(s.probe) << s.buttons << s.messages
                    << s.capture << midiFails << trayRefused;
}

void StartupTest::messagesComeInOrderBeforeTheWindowShows() {
    QFETCH(std::uint32_t, drivers);
    QFETCH(int, probe);
    QFETCH(std::uint32_t, buttons);
    QFETCH(Messages, pedalMessages);
    QFETCH(bool, capture);
    QFETCH(bool, midiFails);
    QFETCH(bool, trayRefused);

    ProgramRig rig;
    // The fakes are set before Start(), which runs the whole start-up and shows its boxes before
    // it returns.
    rig.joystick->driverCount = drivers;
    rig.joystick->probe = static_cast<ProbeResult>(probe);
    rig.joystick->caps = JoystickCaps{buttons};
    rig.midiOut->refuseOpens = midiFails;
    // Gathered with |= over all the boxes, so that a window seen during an early one is not
    // forgotten when a later one finds it hidden.
    bool shownDuringABox = false;
    rig.services.whileOpen = [&shownDuringABox] { shownDuringABox |= MainWindowVisible(); };

    MainWindow& window = rig.Start(trayRefused ? RealTray : TrayThatShows);

    const MainWindowControls ui(window);

    // Built in start-up order: pedalboard, MIDI device, tray. The pedalboard's messages are titled
    // with the bare program name, the later two with the window's full title, preset name
    // included.
    std::vector<Asked> expected;
    for (const std::string& text : pedalMessages)
        expected.push_back({"message", text, "Quorvane"});
    if (midiFails)
        expected.push_back({"message", "Midi device 0 failed to open", "Quorvanev1.1a (default)"});
    // The refused tray is recorded as an "error", the failed open as a "message"; the comparison
    // covers kind, text and title.
    if (trayRefused)
        expected.push_back({"error", kTrayRefused, "Quorvanev1.1a (default)"});
    QCOMPARE(rig.services.asked, expected);
    QVERIFY(!shownDuringABox);
    QVERIFY(window.isVisible());
    QCOMPARE(TrayShown(window), !trayRefused);
    // A capture period of 0 means that no capture is running.
    QCOMPARE(rig.pedals->CapturePeriodMs() > 0, capture);

    // When the open is refused, no device stays current, and the box shows its caption in place of
    // a name.
    QCOMPARE(ui.deviceBox->currentIndex(), midiFails ? -1 : 0);
    QCOMPARE(ui.deviceBox->currentText(),
             midiFails ? QStringLiteral("Midi Devices:") : QStringLiteral("Synth A"));
    // The preset was loaded whatever the messages: the first slot is shown.
    QCOMPARE(ui.slotList->SelectedRow(), 0);
    // One row for each data value from 0 to 127. A start-up that ended before this step would
    // leave the list empty.
    QCOMPARE(ui.data1List->count(), 128);
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (default)"));
}

void StartupTest::pedalsDownAtTheEndOfTheStartUpAreNoPress_data() {
    QTest::addColumn<bool>("pressedInABox");
    QTest::addColumn<bool>("trayRefused");
    // Pedal 1 goes down while the failed-open message is on screen, and is handled there.
    QTest::newRow("pressed during a box") << true << false;
    // The refused tray ends the start-up before its re-arm.
    QTest::newRow("pressed during a box, no tray") << true << true;
    // Pedals 1 and 2 held since before the capture started.
    QTest::newRow("held from before") << false << false;
}

// A press handled before the preset is loaded sends nothing (every slot is off), and the pedals
// still down when the start-up ends are no press: neither a pedal added nor one of two let go
// sends anything; once all are up, the next press does.
void StartupTest::pedalsDownAtTheEndOfTheStartUpAreNoPress() {
    QFETCH(bool, pressedInABox);
    QFETCH(bool, trayRefused);
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("default.qv")),
              "[Button0]\nActive=1\nMessage=1\nPar1=60\n[Button1]\nActive=1\nMessage=1\nPar1=62\n"
              "[Button2]\nActive=1\nMessage=1\nPar1=64\n");
    if (pressedInABox) {
        rig.midiOut->refuseOpens = true;
        rig.services.whileOpen = [&rig] {
            rig.joystick->pedals = 0x1;
            auto* first = rig.program->Window().findChild<QRadioButton*>("indicatorItem1");
            QTRY_VERIFY_WITH_TIMEOUT(first->isChecked(), 10000);
        };
    } else {
        rig.joystick->pedals = 0x3;
    }

    MainWindow& window = rig.Start(trayRefused ? RealTray : TrayThatShows);
    // The device opens from the box's start-up too, for the sends to show.
    if (pressedInABox) {
        rig.midiOut->refuseOpens = false;
        rig.midi->ReopenDevice(0);
        QTRY_VERIFY_WITH_TIMEOUT(rig.midiOut->Serving(), 5000);
    }

    const MainWindowControls ui(window);
    QVERIFY(rig.midiOut->Sent().empty());
    QCOMPARE(ui.indicatorItems[0]->isChecked(), pressedInABox);
    rig.HoldPedals(0x3);
    rig.HoldPedals(0x2);
    QVERIFY(rig.midiOut->Sent().empty());
    rig.HoldPedals(0x0);
    for (QRadioButton* item : ui.indicatorItems)
        QVERIFY(!item->isChecked());
    rig.HoldPedals(0x1);
    QCOMPARE(rig.midiOut->Sent(), (std::vector<std::vector<std::uint8_t>>{{0x90, 60, 0}}));
    QVERIFY(ui.indicatorItems[0]->isChecked());
}

void StartupTest::settingsPlaceTheWindowAndAreWrittenBackAtQuit() {
    ProgramRig rig;
    const QString live = rig.PathOf(QStringLiteral("live.qv"));
    WriteFile(live, "[Button0]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n");
    WriteFile(rig.PathOf(QStringLiteral("quorvane.ini")),
              "[Other]\nkeep=1\n[QUORVANE]\nmidi_device=1\npreset_path=" + live.toLocal8Bit() +
                  "\nLEFT=100\ntop=120\njoy_period=25\nversion=v0.9\n");

    MainWindow& window = rig.Start(TrayThatShows);

    const MainWindowControls ui(window);

    QCOMPARE(rig.services.asked, std::vector<Asked>{});
    QCOMPARE(window.pos(), QPoint(100, 120));
    QCOMPARE(rig.pedals->CapturePeriodMs(), 25);
    QCOMPARE(rig.midiOut->calls, (std::vector<std::string>{"list", "open 1"}));
    QCOMPARE(ui.deviceBox->currentIndex(), 1);
    QCOMPARE(rig.state.presetPath, Local(live));
    QCOMPARE(window.windowTitle(), QStringLiteral("Quorvanev1.1a (live)"));
    QCOMPARE(ui.slotList->SelectedRow(), 0);
    QVERIFY(ui.activeBox->isChecked());
    for (QRadioButton* item : ui.indicatorItems)
        QVERIFY(!item->isChecked());

    window.move(150, 160);
    ui.deviceBox->setCurrentIndex(0);
    emit ui.deviceBox->activated(0);
    rig.program->QuitCommand();
    rig.Stop();

    QCOMPARE(rig.joystick->Calls().back(), std::string("release driver"));
    QCOMPARE(rig.midiOut->calls.back(), std::string("release"));
    const QByteArray written = ReadFile(rig.PathOf(QStringLiteral("quorvane.ini")));
    QVERIFY2(written.contains("version=v1.1a\n"), written);
    QVERIFY2(written.contains("midi_device=0\n"), written);
    QVERIFY2(written.contains("preset_path=" + live.toLocal8Bit() + "\n"), written);
    QVERIFY2(written.contains("=150\n") && written.contains("=160\n"), written);
    QVERIFY2(written.contains("joy_period=25\n"), written);
    QVERIFY2(written.contains("[Other]\nkeep=1\n"), written);
    // The preset itself is never saved at shut-down.
    QCOMPARE(ReadFile(live),
             QByteArray("[Button0]\nActive=1\nChannel=0\nPar1=60\nPar2=100\nMessage=1\n"));
}

void StartupTest::shutDownRunsOnceWhicheverWayTheWindowCloses() {
    ProgramRig rig;
    MainWindow& window = rig.Start(TrayThatShows);
    const MainWindowControls ui(window);
    int closed = 0;
    QObject::connect(&window, &MainWindow::Closed, [&closed] { ++closed; });

    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QCOMPARE(closed, 1);
    // Closing asks nothing and releases nothing until the window goes.
    QCOMPARE(rig.services.asked, std::vector<Asked>{});
    QCOMPARE(rig.midiOut->calls.back(), std::string("open 0"));
    // Asked for twice (the window's end, then the program's): the second time does nothing.
    rig.program->ShutDown();
    rig.Stop();

    const auto count = [](const std::vector<std::string>& calls, const std::string& call) {
        return std::count(calls.begin(), calls.end(), call);
    };
    QCOMPARE(count(rig.joystick->Calls(), "release"), 1);
    QCOMPARE(count(rig.joystick->Calls(), "release driver"), 1);
    QCOMPARE(count(rig.midiOut->calls, "release"), 1);
    // The first quit, where no settings file was: every key, in its order, with what the run
    // used (the defaults, the window where they put it).
    QCOMPARE(ReadFile(rig.PathOf(QStringLiteral("quorvane.ini"))),
             "[Quorvane]\nversion=v1.1a\nmidi_device=0\npreset_path=" +
                 rig.PathOf(QStringLiteral("default.qv")).toLocal8Bit() + "\nLeft=320\nTop=200\n");
}

void StartupTest::shutDownGivesEverythingBackBeforeTheSettingsAreWritten_data() {
    QTest::addColumn<int>("probe");
    QTest::addColumn<Messages>("given");
    QTest::newRow("pedalboard") << static_cast<int>(ProbeResult::Found)
                                << Messages{"joystick: release", "joystick: release driver",
                                            "midi: release", "file: quorvane.ini"};
    // The joystick driver is held without a pedalboard too.
    QTest::newRow("no pedalboard")
        << static_cast<int>(ProbeResult::NotFound)
        << Messages{"joystick: release driver", "midi: release", "file: quorvane.ini"};
}

// The pedalboard first, so that no press comes in while the MIDI output goes, and the
// settings last, so that a failed write leaves nothing held.
void StartupTest::shutDownGivesEverythingBackBeforeTheSettingsAreWritten() {
    QFETCH(int, probe);
    QFETCH(Messages, given);
    ProgramRig rig;
    rig.joystick->probe = static_cast<ProbeResult>(probe);
    rig.Start(TrayThatShows);
    // Both fakes and the file step write into this one list, because separate call lists could not
    // show the order between them. It is attached after Start() to keep the start-up's calls out.
    Messages journal;
    rig.joystick->journal = &journal;
    rig.midiOut->journal = &journal;
    // The capture copies the present Rename before the assignment replaces it, so the inner call
    // reaches the former function and not this lambda again. The entry is made when the file gets
    // its final name.
    rig.files.Rename = [&journal, rename = rig.files.Rename](const char* from, const char* to) {
        journal.push_back("file: " +
                          QFileInfo(QString::fromLocal8Bit(to)).fileName().toStdString());
        return rename(from, to);
    };
    rig.Stop();
    QCOMPARE(journal, given);
    // Nothing is left for the destructors to give back.
    QVERIFY(!rig.joystick->open);
    // Checked before the rig is destroyed, so it is Stop() that must have ended the capture.
    QCOMPARE(rig.pedals->CapturePeriodMs(), 0);
}

// As the program runs it: the last window closed is no reason to end by itself.
void StartupTest::closingTheWindowEndsTheEventLoop() {
    // With Qt's default, closing the last window would end the loop by itself and hide whether the
    // program does it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The setting belongs to the whole application. The guard restores it even when a failed
    // comparison returns early, so that later tests are not affected.
    const auto restore = qScopeGuard([] { QGuiApplication::setQuitOnLastWindowClosed(true); });
    ProgramRig rig;
    MainWindow& window = rig.Start(TrayThatShows);
    QTimer tooLate;
    tooLate.setSingleShot(true);
    // If closing does not end the loop, this ends it after 10 seconds with code 1, so the test
    // fails instead of hanging.
    QObject::connect(&tooLate, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    tooLate.start(10000);
    // Queued, so that the close happens inside exec(): an exit asked for before the loop runs has
    // no effect on it.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(tooLate.isActive());
}

void StartupTest::trayMenuRunsTheWindowsCommands() {
    ProgramRig rig;
    MainWindow& window = rig.Start(TrayThatShows);
    const MainWindowControls ui(window);
    int closed = 0;
    QObject::connect(&window, &MainWindow::Closed, [&closed] { ++closed; });

    TrayCommand(window, "loadPresetAction")->trigger();
    TrayCommand(window, "savePresetAction")->trigger();
    QCOMPARE(rig.services.Texts("load").size(), std::size_t{1});
    QCOMPARE(rig.services.Texts("save").size(), std::size_t{1});

    // Quit from the menu while the window is hidden in the tray.
    window.hide();
    // Closed must be emitted for a hidden window too, or Quit in the tray menu would do nothing.
    TrayCommand(window, "quitAction")->trigger();
    QCOMPARE(closed, 1);
}

// The About box, made on the first About, names the version and the polling period the settings
// gave; the window's button and the tray's command open the same box.
void StartupTest::aboutShowsTheVersionAndThePollingPeriodRead() {
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("quorvane.ini")), "[Quorvane]\njoy_period=35\n");
    MainWindow& window = rig.Start(TrayThatShows);
    const MainWindowControls ui(window);
    QVERIFY(window.findChild<AboutBox*>() == nullptr);

    std::vector<QWidget*> shown;
    std::vector<QString> lines;
    // Each watch is set before its command, since the box is modal and must be closed from within
    // its own loop. It notes the widget too, to compare the two openings.
    const auto readAndClose = [&](QWidget* modal) {
        shown.push_back(modal);
        for (const char* name : {"titleLine", "pollingLine"})
            lines.push_back(modal->findChild<QLabel*>(QString::fromLatin1(name))->text());
        static_cast<QDialog*>(modal)->accept();
    };
    WhenModalOpens(readAndClose);
    QTest::mouseClick(ui.aboutButton, Qt::LeftButton);
    WhenModalOpens(readAndClose);
    TrayCommand(window, "aboutAction")->trigger();

    QCOMPARE(shown.size(), std::size_t{2});
    QVERIFY(qobject_cast<AboutBox*>(shown[0]) != nullptr);
    // The same pointer twice: the second About shows the box that the first one made.
    QCOMPARE(shown[1], shown[0]);
    const QString title = QStringLiteral("Quorvane v1.1a");
    const QString polling = QStringLiteral("Gameport polling period: 35 ms");
    QCOMPARE(lines, (std::vector<QString>{title, polling, title, polling}));
    QVERIFY(rig.services.asked.empty());
}

void StartupTest::failedStartUpStepEndsTheStartUpButNotTheProgram() {
    // The device list cannot be read: the start-up ends at that step.
    class BrokenList : public FakeMidiOut {
    public:
        std::vector<std::string> Destinations() override {
            throw std::runtime_error("Device list unreadable");
        }
    };
    ProgramRig rig;
    auto broken = std::make_unique<BrokenList>();
    rig.midiOut = broken.get();
    rig.midi = std::make_unique<MidiPort>(std::move(broken));
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), "[Button0]\nActive=1\nMessage=1\n");

    MainWindow& window = rig.Start(TrayThatShows);

    const MainWindowControls ui(window);

    QCOMPARE(rig.services.asked,
             (std::vector<Asked>{{"error", "Device list unreadable.", "Quorvanev1.1a (default)"}}));
    QVERIFY(window.isVisible());
    QVERIFY(rig.midiOut->calls.empty()); // nothing was opened
    QCOMPARE(ui.data1List->count(), 0);
    QCOMPARE(ui.slotList->SelectedRow(), -1);
    QVERIFY(!TrayShown(window));

    // With no slot selected the editor's actions do nothing, and the window goes on.
    QTest::mouseClick(ui.activeBox, Qt::LeftButton, {}, QPoint(8, 8));
    window.RequestTestSend();
    QCOMPARE(rig.state.assignments.At(0).active, 0);
    QVERIFY(rig.midiOut->Sent().empty());
    QTest::mouseClick(ui.slotList->viewport(), Qt::LeftButton, {},
                      ui.slotList->visualItemRect(ui.slotList->item(0)).center());
    QCOMPARE(ui.slotList->SelectedRow(), 0);
}

void StartupTest::failedSettingsWriteIsShownAndTheShutDownEnds() {
    // A file stands where the settings directory should be: even root cannot write there.
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("blocked")), "");
    const SettingsLocation blocked{Local(rig.PathOf(QStringLiteral("blocked"))) + "/"};
    rig.settingsAt = blocked;
    rig.Start(TrayThatShows);
    rig.Stop();

    const std::string ini = blocked.IniPath();
    QCOMPARE(rig.services.asked, (std::vector<Asked>{{"error", "Unable to write to " + ini + ".",
                                                      "Quorvanev1.1a (default)"}}));
    QCOMPARE(rig.joystick->Calls().back(), std::string("release driver"));
    QCOMPARE(rig.midiOut->calls.back(), std::string("release"));
}

void StartupTest::minimizedStartWaitsInTheTrayOrMinimises() {
    {
        ProgramRig rig;
        MainWindow& window = rig.Start(TrayThatShows, /*minimized=*/true);
        QCOMPARE(rig.services.asked, std::vector<Asked>{});
        QVERIFY(TrayShown(window));
        QVERIFY(!window.isVisible());
        // It still plays, hidden.
        WriteFile(rig.PathOf(QStringLiteral("default.qv")), "[Button0]\nActive=1\nMessage=1\n");
        TrayCommand(window, "loadPresetAction")->trigger();
        rig.HoldPedals(0x1);
        QCOMPARE(rig.midiOut->Sent().size(), std::size_t{1});
        QVERIFY(!window.isVisible());
    }
    {
        // No notification area: the refusal is told, and the window is an ordinary minimised one.
        ProgramRig rig;
        MainWindow& window = rig.Start(RealTray, /*minimized=*/true);
        QCOMPARE(rig.services.Texts("error"), std::vector<std::string>{kTrayRefused});
        QVERIFY(window.isVisible());
        QVERIFY(window.isMinimized());
    }
}

void StartupTest::aboutShowsThePollingPeriodInUse_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("pedalboard");
    QTest::addColumn<QString>("shown");
    QTest::newRow("default") << QByteArray() << true << "Gameport polling period: 20 ms";
    QTest::newRow("in range") << QByteArray("joy_period=25\n") << true
                              << "Gameport polling period: 25 ms";
    QTest::newRow("zero") << QByteArray("joy_period=0\n") << true
                          << "Gameport polling period: 10 ms";
    QTest::newRow("negative") << QByteArray("joy_period=-5\n") << true
                              << "Gameport polling period: 10 ms";
    QTest::newRow("too long") << QByteArray("joy_period=5000\n") << true
                              << "Gameport polling period: 1000 ms";
    // No pedalboard: the period a capture on events would use, as every USB pedalboard gets.
    QTest::newRow("no pedalboard")
        << QByteArray("joy_period=5000\n") << false << "Gameport polling period: 1000 ms";
    QTest::newRow("no pedalboard, shortest on events")
        << QByteArray("joy_period=5\n") << false << "Gameport polling period: 5 ms";
    QTest::newRow("no pedalboard, no setting")
        << QByteArray() << false << "Gameport polling period: 10 ms";
}

void StartupTest::aboutShowsThePollingPeriodInUse() {
    QFETCH(QByteArray, setting);
    QFETCH(bool, pedalboard);
    QFETCH(QString, shown);
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("quorvane.ini")), "[Quorvane]\n" + setting);
    if (!pedalboard)
        rig.joystick->probe = ProbeResult::NotFound;
    MainWindow& window = rig.Start();
    QCOMPARE(rig.pedals->CapturePeriodMs() != 0, pedalboard);
    const MainWindowControls ui(window);
    QString polling;
    // The returned flag tells whether the box was still open after the action, so the check below
    // shows that the OK button closed it.
    const auto leftOpen = WhenModalOpens([&polling](QWidget* modal) {
        polling = modal->findChild<QLabel*>(QStringLiteral("pollingLine"))->text();
        modal->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
    QTest::mouseClick(ui.aboutButton, Qt::LeftButton);
    QVERIFY(!*leftOpen);
    QCOMPARE(polling, shown);
}

// Unplugged, the tray's tooltip tells it (no box); plugged back in, the tooltip is the program's
// name again and the pedals start armed, though the held pedal's release never came.
void StartupTest::unpluggedPedalboardIsToldInTheTrayAndReArmedWhenBack() {
    ProgramRig rig;
    WriteFile(rig.PathOf(QStringLiteral("default.qv")),
              "[Button0]\nActive=1\nMessage=1\nPar1=60\n[Button1]\nActive=1\nMessage=1\nPar1=62\n");
    MainWindow& form = rig.Start(TrayThatShows);
    QCOMPARE(TrayToolTip(form), QStringLiteral("Quorvane"));
    rig.HoldPedals(0x1);
    QCOMPARE(rig.midiOut->Sent().size(), std::size_t{1});

    rig.joystick->unplugged = true;
    QTRY_COMPARE_WITH_TIMEOUT(TrayToolTip(form),
                              QStringLiteral("Quorvane: the pedalboard isn't connected"), 5000);
    QVERIFY(rig.services.asked.empty());
    rig.joystick->pedals = 0;
    rig.joystick->unplugged = false;
    QTRY_COMPARE_WITH_TIMEOUT(TrayToolTip(form), QStringLiteral("Quorvane"), 5000);
    rig.HoldPedals(0x2);
    QCOMPARE(rig.midiOut->Sent(),
             (std::vector<std::vector<std::uint8_t>>{{0x90, 60, 0}, {0x90, 62, 0}}));
    QVERIFY(form.findChild<QRadioButton*>(QStringLiteral("indicatorItem2"))->isChecked());
}

int main(int argc, char** argv) {
    // Registers the compiled-in resources by hand, which is needed when they come from a static
    // library, where the linker may drop them.
    Q_INIT_RESOURCE(quorvane);
    QApplication app(argc, argv);
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StartupTest.moc"
