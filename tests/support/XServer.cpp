/*
 * Runs a private X server for tests and answers their questions about the windows on it. The
 * constructor starts Xvfb with the write end of a pipe, reads the chosen display number from the
 * other end and opens the one connection that the other methods share. Queries ask the server
 * afresh, so nothing is cached between calls, while moves and close requests are synced before
 * they return. The destructor drops the connection first and then ends the server. A tray host is
 * a separate process, found through the display's name.
 */
#include "XServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace quorvane::test {

namespace {

// Windows come and go while the test looks at them; a request about one that is gone is not
// an error here.
int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

// Reads the display number Xvfb writes once it accepts connections.
std::string ReadDisplayNumber(int fd, std::chrono::milliseconds timeout) {
    std::string text;
    // Fixed once, so that interrupted polls and partial reads use up the same allowance instead of
    // starting it again.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return {};
        char buffer[32];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero is end of file: with the parent's copy of the write end closed, it means the
        // server's side is gone and no number will come.
        if (n <= 0)
            return {};
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.substr(0, text.find('\n'));
}

} // namespace

XServer::XServer(const std::string& workDir, int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    // A width of 1024 and a height of 768 give "1024x768x24", the last part being the colour
    // depth.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    try {
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]),
                                     "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
            EnvironmentWith({}), workDir + "/xvfb.log", fds[1]);
    } catch (...) {
        // The destructor does not run when a constructor throws, so both ends are closed here.
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // While this copy stays open, the read end never reports end of file, and a server that dies
    // early would cost the full 30 seconds.
    close(fds[1]);
    const std::string number = ReadDisplayNumber(fds[0], std::chrono::seconds(30));
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not come up:\n" + server_->Log());
    name_ = ":" + number;
    // The handler holds for the whole process. Xlib's default one ends the program on such an
    // error.
    XSetErrorHandler(IgnoreXErrors);
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr)
        throw std::runtime_error("cannot connect to Xvfb at " + name_);
}

XServer::~XServer() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
    if (server_) {
        server_->Signal(SIGTERM);
        server_->Wait(std::chrono::seconds(10));
    }
}

std::vector<TopWindow> XServer::TopWindows() {
    std::vector<TopWindow> windows;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0)
        return windows;
    // With no window manager to wrap them in frames, the root's direct children are the programs'
    // own top-level windows.
    for (unsigned i = 0; i < count; ++i) {
        TopWindow w;
        w.id = children[i];
        w.name = WindowName(w.id);
        XWindowAttributes attributes{};
        w.viewable = XGetWindowAttributes(display_, w.id, &attributes) != 0 &&
                     attributes.map_state == IsViewable;
        w.dialog = IsDialog(w.id);
        windows.push_back(std::move(w));
    }
    if (children != nullptr)
        XFree(children);
    return windows;
}

std::string XServer::WindowName(WindowId w) {
    std::string text;
    char* name = nullptr;
    if (XFetchName(display_, w, &name) != 0 && name != nullptr)
        text = name;
    if (name != nullptr)
        XFree(name);
    return text;
}

bool XServer::IsDialog(WindowId w) {
    Window owner = None;
    return XGetTransientForHint(display_, w, &owner) != 0 && owner != None;
}

bool XServer::TrayOwned() {
    const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(display_, selection) != None;
}

void XServer::Move(WindowId w, int left, int top) {
    XMoveWindow(display_, w, left, top);
    // Waits until the server has processed the move, so a following Position() does not overtake
    // it.
    XSync(display_, False);
}

bool XServer::Position(WindowId w, int& left, int& top) {
    Window child = 0;
    return XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &left, &top,
                                 &child) != 0;
}

void XServer::Close(WindowId w) {
    XEvent event;
    // Clears the whole union, so that the data words not set below go out as zero.
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display_, w, False, NoEventMask, &event);
    XSync(display_, False);
}

std::unique_ptr<ChildProcess> StartTrayHost(XServer& x, const std::string& logPath) {
    auto tray = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "right",
                                 "--widthtype", "pixel", "--width", "120", "--height", "24"},
        EnvironmentWith({{"DISPLAY", x.Name()}}), logPath);
    // Also stops when the tray host has ended, which saves the rest of the 10 seconds.
    WaitUntil(std::chrono::seconds(10), [&] { return x.TrayOwned() || !tray->Running(); });
    return tray;
}

} // namespace quorvane::test
