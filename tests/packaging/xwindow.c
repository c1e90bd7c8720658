/* What the package test needs of X that xdotool does not give: whether a window is a dialog,
 * and closing a window the way a window manager's close button does (WM_DELETE_WINDOW), so the
 * program runs its ordinary shut-down.
 *
 *   xwindow kind WINDOW    prints "dialog" or "normal"
 *   xwindow close WINDOW   asks the window to close
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int is_dialog(Display* dpy, Window w) {
    Window transient_for = None;
    if (XGetTransientForHint(dpy, w, &transient_for) && transient_for != None)
        return 1;
    Atom type_atom = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    int found = 0;
    if (XGetWindowProperty(dpy, w, type_atom, 0, 16, False, XA_ATOM, &actual_type, &format, &count,
                           &after, &data) == Success &&
        data != NULL && format == 32) {
        const Atom* types = (const Atom*)data;
        for (unsigned long i = 0; i < count; ++i)
            if (types[i] == dialog)
                found = 1;
    }
    if (data != NULL)
        XFree(data);
    return found;
}

static void close_window(Display* dpy, Window w) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
}

static int ignore_errors(Display* dpy, XErrorEvent* e) {
    (void)dpy;
    (void)e;
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "kind") != 0 && strcmp(argv[1], "close") != 0)) {
        fprintf(stderr, "usage: %s kind|close WINDOW\n", argv[0]);
        return 2;
    }
    char* end = NULL;
    const Window w = (Window)strtoul(argv[2], &end, 0);
    if (end == argv[2] || *end != '\0') {
        fprintf(stderr, "%s: not a window id: %s\n", argv[0], argv[2]);
        return 2;
    }
    Display* dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 1;
    }
    /* The window may be gone between the search and this call; that is not an error here. */
    XSetErrorHandler(ignore_errors);
    if (strcmp(argv[1], "kind") == 0)
        puts(is_dialog(dpy, w) ? "dialog" : "normal");
    else
        close_window(dpy, w);
    XCloseDisplay(dpy);
    return 0;
}
