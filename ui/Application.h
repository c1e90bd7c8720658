#pragma once

#include "ui/ExitSignals.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace quorvane {

class UserServices;

// The application object.
//
// Qt carries no exception through its event loop, so an exception that escapes an event
// handler is caught here and shown by the program's error handler (RunReportingErrors); the
// handler that raised it has ended and the loop goes on.
//
// Ending the program from outside (SIGTERM, SIGINT, SIGHUP, the desktop session's logout)
// closes the main window as Quit does and ends every running loop, an open box's too. Before
// the main window is given, the request is kept: the start-up runs on without its boxes and
// the window is never shown.
class Application : public QApplication {
    Q_OBJECT
public:
    // services shows the errors; it must outlive the application object.
    Application(int& argc, char** argv, UserServices& services);

    // Whether Qt has a platform to open windows on: the variables by which it picks one. Without
    // any, Qt's start ends in an abort that advises a reinstall.
    static bool DesktopSessionGiven();

    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

    // Makes Qt's connection to the desktop session's bus now. Qt makes it once, at its first
    // use, and the accessibility bridge, the tray icon and the file dialogs share it. Where no
    // session bus is given, libdbus forks to start one, so the program makes it before it starts
    // a thread of its own (app/main.cpp).
    void ConnectSessionBus();

    void RequestQuit();
    bool QuitRequested() const { return quitRequested_; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    // Qt ends its start with an abort when the display it is given cannot be opened; while the
    // application object is made, that end is one plain line on stderr and exit code 1 instead.
    // Returns argc, for QApplication's constructor.
    static int& EndPlainlyWithoutDisplay(int& argc);

    UserServices& services_;
    ExitSignals exitSignals_;
    QPointer<QWidget> mainWindow_;
    bool quitRequested_ = false;
};

} // namespace quorvane
