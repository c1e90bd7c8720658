#include "ui/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>
#include <memory>
#include <stdexcept>

using quorvane::TrayIcon;

namespace {

// Stands in for a desktop that has a notification area.
class TrayOnDesktop : public TrayIcon {
public:
    using TrayIcon::TrayIcon;

protected:
    bool SystemTrayAvailable() const override { return true; }
};

} // namespace

class TrayIconTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> window_;

    // The main window, shown at a known place; the tray icon is its child.
    template <class Tray> Tray* MakeTray() {
        window_ = std::make_unique<QWidget>();
        window_->setGeometry(300, 200, 551, 258);
        window_->show();
        return new Tray(window_.get());
    }

    void MinimiseAndSettle() {
        window_->showMinimized();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void cleanup() { window_.reset(); }

    void menuHoldsTheCommandsWithQuitAsBoldDefault() {
        TrayIcon* tray = MakeTray<TrayIcon>();
        const QList<QAction*> items = tray->PopupMenu1->actions();
        QCOMPARE(items.size(), 6);
        const struct {
            QAction* named;
            const char* text;
        } expected[] = {{tray->LoadPreset1, "Load Preset"},
                        {tray->SavePreset1, "Save Preset"},
                        {nullptr, nullptr},
                        {tray->About1, "About..."},
                        {nullptr, nullptr},
                        {tray->Quit1, "Quit"}};
        for (int i = 0; i < 6; ++i) {
            if (expected[i].named == nullptr) {
                QVERIFY2(items[i]->isSeparator(), qPrintable(QString::number(i)));
                continue;
            }
            QCOMPARE(items[i], expected[i].named);
            QVERIFY(!items[i]->isSeparator());
            QCOMPARE(items[i]->text(), QString(expected[i].text));
            QCOMPARE(items[i]->font().bold(), items[i] == tray->Quit1);
        }
        QCOMPARE(tray->PopupMenu1->defaultAction(), tray->Quit1);
    }

    void iconCarriesTooltipPictureAndMenu() {
        TrayIcon* tray = MakeTray<TrayIcon>();
        QCOMPARE(tray->Icon().toolTip(), QString("Quorvane"));
        QCOMPARE(tray->Icon().contextMenu(), tray->PopupMenu1);
        QVERIFY(!tray->Icon().icon().isNull());
        const QPixmap picture(":/icons/quorvane-48.png");
        QCOMPARE(picture.size(), QSize(48, 48));
        QVERIFY(!tray->IsShown());
    }

    void showWithoutANotificationAreaThrows() {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable()); // offscreen has none
        TrayIcon* tray = MakeTray<TrayIcon>();
        try {
            tray->Show();
            QFAIL("Show() returned without a notification area");
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString(error.what()),
                     QString("Cannot Create System Shell Notification Icon"));
        }
        QVERIFY(!tray->IsShown());
        QVERIFY(!tray->Icon().isVisible());
    }

    void withoutTrayMinimiseIsOrdinary() {
        TrayIcon* tray = MakeTray<TrayIcon>();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, tray->Show());
        MinimiseAndSettle();
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isMinimized());
    }

    void minimiseHidesAndLeftReleaseRestores() {
        TrayIcon* tray = MakeTray<TrayOnDesktop>();
        tray->Show();
        QVERIFY(tray->IsShown());
        MinimiseAndSettle();
        QTRY_VERIFY(!window_->isVisible());

        tray->Activated(QSystemTrayIcon::Trigger);
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
        QCOMPARE(window_->geometry(), QRect(300, 200, 551, 258));
        // Nothing queued from the minimise may hide it again.
        QCoreApplication::processEvents();
        QVERIFY(window_->isVisible());
    }

    void leftReleaseOnAShownWindowKeepsItShown() {
        TrayIcon* tray = MakeTray<TrayOnDesktop>();
        tray->Show();
        tray->Activated(QSystemTrayIcon::Trigger);
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
    }

    void doubleClickRestoresAndOpensNothingElse() {
        TrayIcon* tray = MakeTray<TrayOnDesktop>();
        tray->Show();
        QSignalSpy load(tray->LoadPreset1, &QAction::triggered);
        QSignalSpy save(tray->SavePreset1, &QAction::triggered);
        QSignalSpy about(tray->About1, &QAction::triggered);
        QSignalSpy quit(tray->Quit1, &QAction::triggered);
        MinimiseAndSettle();
        QTRY_VERIFY(!window_->isVisible());

        // A double click arrives as a release and then the double click itself.
        tray->Activated(QSystemTrayIcon::Trigger);
        tray->Activated(QSystemTrayIcon::DoubleClick);
        QCoreApplication::processEvents();
        QVERIFY(window_->isVisible());
        QVERIFY(!window_->isMinimized());
        QVERIFY(!tray->PopupMenu1->isVisible());
        QCOMPARE(load.count() + save.count() + about.count() + quit.count(), 0);

        MinimiseAndSettle();
        QTRY_VERIFY(!window_->isVisible());
        tray->Activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(window_->isVisible());
    }

    void otherButtonsDoNotRestore() {
        TrayIcon* tray = MakeTray<TrayOnDesktop>();
        tray->Show();
        MinimiseAndSettle();
        QTRY_VERIFY(!window_->isVisible());
        tray->Activated(QSystemTrayIcon::Context);
        tray->Activated(QSystemTrayIcon::MiddleClick);
        QCoreApplication::processEvents();
        QVERIFY(!window_->isVisible());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(quorvane);
    TrayIconTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TrayIconTest.moc"
