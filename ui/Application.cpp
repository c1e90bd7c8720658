#include "ui/Application.h"

#include <cstdio>

namespace quorvane {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    connect(&exitSignals_, &ExitSignals::Requested, this, &Application::RequestQuit);
    connect(this, &QGuiApplication::commitDataRequest, this, &Application::RequestQuit);
}

void Application::RequestQuit() {
    quitRequested_ = true;
    if (mainWindow_)
        mainWindow_->close();
    // exit, not quit: quit does nothing outside the main loop, and the start-up's boxes run
    // loops of their own.
    QCoreApplication::exit(0);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        if (errorHandler_)
            errorHandler_(error);
        else
            std::fprintf(stderr, "%s\n", error.what());
        return false;
    }
}

} // namespace quorvane
