/*
 * Drives a TrayIcon attached to a real window and checks its menu, its signals and how minimising
 * behaves. The tests call MakeTray first, look up the QSystemTrayIcon and menu through the object
 * tree, and stand in for the user by emitting the icon's activated signal or triggering a menu
 * action. Where the desktop offers no notification area, Show throws and minimising stays
 * ordinary; where one is reported, minimising hides the window and a click brings it back. The
 * shared state is window_, which owns the tray and is dropped after each test.
 */
#include "ui/TrayIcon.h"

#include "ui/UserTexts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <vector>

using quorvane::TrayIcon;

namespace {

// The icon in the notification area, and its menu's commands by name.
QSystemTrayIcon* IconOf(TrayIcon* tray) {
    // Found by type alone, so the lookup relies on the icon being a descendant of the tray object;
    // findChild gives null when there is none.
    return tray->findChild<QSystemTrayIcon*>();
}
QMenu* MenuOf(TrayIcon* tray) {
    return IconOf(tray)->contextMenu();
}
// The name is matched against the action's objectName, not its visible text, and an unknown name
// gives null.
QAction* Command(TrayIcon* tray, const char* name) {
    return MenuOf(tray)->findChild<QAction*>(QString::fromLatin1(name));
}
// What a click on the icon tells the program.
void Activate(TrayIcon* tray, QSystemTrayIcon::ActivationReason reason) {
    // Qt signals are public functions, so a test can emit one on the icon's behalf. Tests look at
    // the window straight after this call, so they rely on the tray reacting within the emit.
    emit IconOf(tray)->activated(reason);
}

} // namespace

class TrayIconTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window_;

    // The main window, shown at a known place; the tray icon is its child. onDesktop: the
    // desktop has a notification area (offscreen has none).
    TrayIcon* MakeTray(bool onDesktop) {
        window_ = std::make_unique<QWidget>();
        window_->setGeometry(300, 200, 551, 258);
        window_->show();
        // The window owns the returned tray through the parent link: no test deletes it, and the
        // pointer is dead once window_ is reset.
        if (onDesktop)
            return new TrayIcon(window_.get(), [] { return true; });
        return new TrayIcon(window_.get());
    }

    // The second round runs work that was queued while the first was being handled. Hiding may
    // still come later, so tests that expect it go on to poll with QTRY_VERIFY.
    void MinimiseAndSettle() {
        window_->showMinimized();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    // Qt Test runs the slot of this name after each test function, even one that a failed QVERIFY
    // left early, so no window or tray leaks into the next test.
    void cleanup() { window_.reset(); }

    void menuHoldsTheCommandsWithQuitAsBoldDefault() {
        TrayIcon* tray = MakeTray(false);
        const QList<QAction*> items = MenuOf(tray)->actions();
        // QCOMPARE leaves the test on a mismatch, so the loop below can index 0 to 5 without a
        // further check.
        QCOMPARE(items.size(), 6);
        const struct {
            QAction* named;
            const char* text;
        } expected[] = {{Command(tray, "loadPresetAction"), "Load Preset"},
                        {Command(tray, "savePresetAction"), "Save Preset"},
                        {nullptr, nullptr},
                        {Command(tray, "aboutAction"), "About..."},
                        {nullptr, nullptr},
                        {Command(tray, "quitAction"), "Quit"}};
        for (int i = 0; i < 6; ++i) {
            // Null marks a separator. A command that was not found is null as well, and then fails
            // here because a real command sits in its place.
            if (expected[i].named == nullptr) {
                QVERIFY2(items[i]->isSeparator(), qPrintable(QString::number(i)));
                continue;
            }
            QCOMPARE(items[i], expected[i].named);
            QVERIFY(!items[i]->isSeparator());
            QCOMPARE(items[i]->text(), QString(expected[i].text));
            // Bold is expected for quitAction and refused for the other commands.
            QCOMPARE(items[i]->font().bold(), items[i] == Command(tray, "quitAction"));
        }
        QCOMPARE(MenuOf(tray)->defaultAction(), Command(tray, "quitAction"));

        // Each command is raised as the tray's own signal, and only that one.
        const struct {
            const char* action;
            void (TrayIcon::*signal)();
        } commands[] = {{"loadPresetAction", &TrayIcon::LoadPresetRequested},
                        {"savePresetAction", &TrayIcon::SavePresetRequested},
                        {"aboutAction", &TrayIcon::AboutRequested},
                        {"quitAction", &TrayIcon::QuitRequested}};
        for (const auto& c : commands) {
            // QSignalSpy cannot be copied or moved, hence the pointers. The spies are made anew
            // for each command so that counts start at 0: triggering savePresetAction must give 0,
            // 1, 0, 0.
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            for (const auto& other : commands)
                spies.push_back(std::make_unique<QSignalSpy>(tray, other.signal));
            Command(tray, c.action)->trigger();
            // This compares pointers, not text: c refers to an element of commands, so only its
            // own entry matches.
            for (std::size_t i = 0; i < std::size(commands); ++i)
                QCOMPARE(spies[i]->count(), commands[i].action == c.action ? 1 : 0);
        }
    }

    void iconCarriesTooltipPictureAndMenu() {
        TrayIcon* tray = MakeTray(false);
        QCOMPARE(IconOf(tray)->toolTip(), QString("Quorvane"));
        QCOMPARE(IconOf(tray)->contextMenu(), MenuOf(tray));
        QVERIFY(!IconOf(tray)->icon().isNull());
        const QPixmap picture(":/icons/quorvane-48.png");
        // A missing resource would load as a null pixmap of size 0 by 0, so the size also proves
        // that the picture was built in.
        QCOMPARE(picture.size(), QSize(48, 48));
        // Making the tray does not show the icon; that takes a call to Show.
        QVERIFY(!IconOf(tray)->isVisible());
    }

    void showWithoutANotificationAreaThrows() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); // offscreen has none
        TrayIcon* tray = MakeTray(false);
        QVERIFY_THROWS_EXCEPTION(quorvane::TrayIconRefused, tray->Show());
        QVERIFY(!IconOf(tray)->isVisible());
        // What the user reads of it, less the error box's full stop.
        QCOMPARE(QString::fromStdString(quorvane::TrayIconRefusedText()),
                 QString("Cannot Create System Shell Notification Icon"));
    }

    void withoutTrayMinimiseIsOrdinary() {
        TrayIcon* tray = MakeTray(false);
        QVERIFY_THROWS_EXCEPTION(quorvane::TrayIconRefused, tray->Show());
        MinimiseAndSettle();
        // Qt still counts a minimised window as visible, so this tells minimised apart from
        // hidden.
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isMinimized());
    }

    void minimiseHidesAndLeftReleaseRestores() {
        TrayIcon* tray = MakeTray(true);
        tray->Show();
        QVERIFY(IconOf(tray)->isVisible());
        MinimiseAndSettle();
        QTRY_VERIFY(!window_->isVisible());

        Activate(tray, QSystemTrayIcon::Trigger);
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
        // These are the numbers from MakeTray: the window must come back at its old place and
        // size.
        QCOMPARE(window_->geometry(), QRect(300, 200, 551, 258));
        // Nothing queued from the minimise may hide it again.
        QCoreApplication::processEvents();
        QVERIFY(window_->isVisible());
    }

    // A click restores but does not toggle: a window already on screen must not be hidden by it.
    void leftReleaseOnAShownWindowKeepsItShown() {
        TrayIcon* tray = MakeTray(true);
        tray->Show();
        Activate(tray, QSystemTrayIcon::Trigger);
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
    }

    void doubleClickRestoresAndOpensNothingElse() {
        TrayIcon* tray = MakeTray(true);
        tray->Show();
        QSignalSpy load(tray, &TrayIcon::LoadPresetRequested);
        QSignalSpy save(tray, &TrayIcon::SavePresetRequested);
        QSignalSpy about(tray, &TrayIcon::AboutRequested);
        QSignalSpy quit(tray, &TrayIcon::QuitRequested);
        MinimiseAndSettle();
        QTRY_VERIFY(!window_->isVisible());

        // A double click arrives as a release and then the double click itself.
        Activate(tray, QSystemTrayIcon::Trigger);
        Activate(tray, QSystemTrayIcon::DoubleClick);
        QCoreApplication::processEvents();
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
        QVERIFY(!MenuOf(tray)->isVisible());
        // Counts cannot be negative, so a sum of 0 means that none of the four signals was raised.
        QCOMPARE(load.count() + save.count() + about.count() + quit.count(), 0);

        // In the first round the single release may already have restored the window. Here the
        // double click comes alone and must do it by itself.
        MinimiseAndSettle();
        QTRY_VERIFY(!window_->isVisible());
        Activate(tray, QSystemTrayIcon::DoubleClick);
        QVERIFY(window_->isVisible());
    }

    void otherButtonsDoNotRestore() {
        TrayIcon* tray = MakeTray(true);
        tray->Show();
        MinimiseAndSettle();
        QTRY_VERIFY(!window_->isVisible());
        Activate(tray, QSystemTrayIcon::Context);
        Activate(tray, QSystemTrayIcon::MiddleClick);
        // Gives a restore that was merely queued the chance to run, so that the check below would
        // catch it.
        QCoreApplication::processEvents();
        QVERIFY(!window_->isVisible());
    }
};

// QApplication must exist before a widget or pixmap is made. Q_INIT_RESOURCE registers the
// pictures by hand, which Qt needs when they are linked from a static library. The result of qExec
// is the exit code, and it is not 0 when a test fails.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(quorvane);
    TrayIconTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TrayIconTest.moc"
