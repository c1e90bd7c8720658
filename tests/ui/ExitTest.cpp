// Ending the program from outside while it runs: the signal ends the open box and closes the
// main window as Quit does.

#include "UiFixture.h"
#include "ui/Application.h"
#include "ui/DesktopServices.h"

#include <QTest>
#include <QTimer>
#include <csignal>

using namespace quorvane;
using namespace quorvane::test;

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void signalEndsTheOpenBoxAndClosesTheWindow_data();
    void signalEndsTheOpenBoxAndClosesTheWindow();
};

void ExitTest::signalEndsTheOpenBoxAndClosesTheWindow_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void ExitTest::signalEndsTheOpenBoxAndClosesTheWindow() {
    QFETCH(int, signal);
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    QVERIFY(app != nullptr);
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    app->SetMainWindow(&window);
    int closed = 0;
    QObject::connect(&window, &MainWindow::Closed, [&closed] { ++closed; });
    DesktopServices services;
    services.SetParentWindow(&window);

    const auto leftOpen = WhenModalOpens([signal](QWidget*) { std::raise(signal); });
    // Nobody answered the question: nothing may be overwritten.
    QCOMPARE(services.ConfirmOverwrite(), false);
    QVERIFY(!*leftOpen);

    QVERIFY(app->QuitRequested());
    QVERIFY(!window.isVisible());
    QCOMPARE(closed, 1);
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The loops were told to end; one turn of the main loop takes that back for the next case.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    app->SetMainWindow(nullptr);
}

int main(int argc, char** argv) {
    RecordingServices appErrors;
    Application app(argc, argv, appErrors);
    ExitTest test;
    // QtTest's crash handler would otherwise take these signals over from the program's own.
    QStringList arguments = QCoreApplication::arguments();
    arguments << QStringLiteral("-nocrashhandler");
    return QTest::qExec(&test, arguments);
}

#include "ExitTest.moc"
