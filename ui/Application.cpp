#include "ui/Application.h"

#include "ui/UserServices.h"
#include "ui/UserTexts.h"

#include <QDBusConnection>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace quorvane {

namespace {

// The variables by which Qt picks its platform, as far as they are set.
std::string DisplayGiven() {
    std::string given;
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        given += (given.empty() ? "" : ", ") + std::string(name) + "=" + value;
    }
    return given.empty() ? "XDG_SESSION_TYPE=wayland" : given;
}

// Qt's platform plugin tells why it cannot open the display as warnings, then ends with a fatal
// message and an abort: the warnings are dropped and the end is worded by the program. Any other
// message goes out as Qt's own output would put it on stderr.
void DuringStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool platform = qstrncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s\n", DisplayUnreachableText(DisplayGiven()).c_str());
        std::fflush(stderr);
        _exit(1);
    }
    if (platform && type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

int& Application::EndPlainlyWithoutDisplay(int& argc) {
    qInstallMessageHandler(&DuringStart);
    return argc;
}

Application::Application(int& argc, char** argv, UserServices& services)
    : QApplication(EndPlainlyWithoutDisplay(argc), argv), services_(services) {
    // Qt's own message output from here on.
    qInstallMessageHandler(nullptr);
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
