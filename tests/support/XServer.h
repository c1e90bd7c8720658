#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Xlib's Display, declared here so that its macros stay out of the tests.
struct _XDisplay;

namespace quorvane::test {

// An X window id (Xlib's Window).
using WindowId = unsigned long;

// A top-level window on the display as a test sees it.
struct TopWindow {
    WindowId id = 0;
    std::string name;
    bool viewable = false;
    // Transient for another window: a message box or dialog.
    bool dialog = false;
};

// A private Xvfb server, started with -displayfd so that parallel tests never race for a
// display number, and a connection to it. No window manager runs: what the test asks of a
// window (move, close) it asks of the window itself, as a manager would pass it on.
class XServer {
public:
    // Throws std::runtime_error when the server does not come up.
    XServer(const std::string& workDir, int width, int height);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& Name() const { return name_; }

    std::vector<TopWindow> TopWindows();
    // Its title; empty where it has none (or is gone).
    std::string WindowName(WindowId w);
    // Transient for another window: a message box or dialog.
    bool IsDialog(WindowId w);
    // True once a tray host owns the system tray selection of screen 0.
    bool TrayOwned();
    void Move(WindowId w, int left, int top);
    // The window's position relative to the root window.
    bool Position(WindowId w, int& left, int& top);
    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    void Close(WindowId w);
    std::string Log() const { return server_->Log(); }
    // The connection itself, for a caller that watches the server's events.
    _XDisplay* Native() const { return display_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
    _XDisplay* display_ = nullptr;
};

// Starts a tray host (trayer, across the top right of the screen) on the display and waits, up
// to 10 s, until it owns the system tray or has ended; TrayOwned() tells which.
std::unique_ptr<ChildProcess> StartTrayHost(XServer& x, const std::string& logPath);

} // namespace quorvane::test
