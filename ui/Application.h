#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace quorvane {

// The application object. Qt carries no exception through its event loop, so an exception
// that escapes an event handler is caught here and handed to the default error handler; the
// handler that raised it has ended and the loop goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const std::exception& error)>;

    Application(int& argc, char** argv);

    void SetErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    ErrorHandler errorHandler_;
};

} // namespace quorvane
