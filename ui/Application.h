#pragma once

#include "ui/ExitSignals.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>

namespace quorvane {

// The application object.
//
// Qt carries no exception through its event loop, so an exception that escapes an event
// handler is caught here and handed to the default error handler; the handler that raised it
// has ended and the loop goes on.
//
// Ending the program from outside (SIGTERM, SIGINT, SIGHUP, the desktop session's logout)
// closes the main window as Quit does and ends every running loop, an open box's too. Before
// the main window is given, the request is kept: the start-up runs on without its boxes and
// the window is never shown.
class Application : public QApplication {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const std::exception& error)>;

    Application(int& argc, char** argv);

    void SetErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }
    void SetMainWindow(QWidget* window) { mainWindow_ = window; }

    void RequestQuit();
    bool QuitRequested() const { return quitRequested_; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    ErrorHandler errorHandler_;
    ExitSignals exitSignals_;
    QPointer<QWidget> mainWindow_;
    bool quitRequested_ = false;
};

} // namespace quorvane
