/*
 * Brings the ways of ending the program, exit signals and the desktop session's commit request,
 * together in RequestQuit, and runs each event delivery inside the error reporter.
 */
#include "ui/Application.h"

#include "ui/UserServices.h"

#include <QDBusConnection>

namespace quorvane {

Application::Application(int& argc, char** argv, UserServices& services)
    : QApplication(argc, argv), services_(services) {
    connect(&exitSignals_, &ExitSignals::Requested, this, &Application::RequestQuit);
    connect(this, &QGuiApplication::commitDataRequest, this, &Application::RequestQuit);
}

bool Application::DesktopSessionGiven() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

void Application::ConnectSessionBus() {
    // Qt keeps the connection itself, so the returned handle can be dropped.
    QDBusConnection::sessionBus();
}

void Application::RequestQuit() {
    // Set before the close, so handlers run by it already see QuitRequested.
    quitRequested_ = true;
    if (mainWindow_)
        mainWindow_->close();
    // exit, not quit: quit does nothing outside the main loop, and the start-up's boxes run
    // loops of their own.
    QCoreApplication::exit(0);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    // Stays false when the handler throws.
    bool handled = false;
    RunReportingErrors(services_, [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace quorvane
