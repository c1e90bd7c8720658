#include "ui/Application.h"

#include <cstdio>

namespace quorvane {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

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
