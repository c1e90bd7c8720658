/*
 * Walks the display's top windows and reads the window type list of each viewable one until a list
 * names the tooltip type.
 */
#include "TooltipWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvane::test {

bool TooltipShows(XServer& x) {
    Display* display = x.Native();
    const Atom type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom tooltip = XInternAtom(display, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    for (const TopWindow& w : x.TopWindows()) {
        if (!w.viewable)
            continue;
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        // Success also covers a window without the property, which leaves data null, and a
        // property of another type, which leaves count at 0.
        if (XGetWindowProperty(display, w.id, type, 0, 16, False, XA_ATOM, &actual, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            // No early return here, so XFree is reached whatever was found.
            for (unsigned long i = 0; i < count; ++i)
                found = found || atoms[i] == tooltip;
            XFree(data);
        }
        if (found)
            return true;
    }
    return false;
}

} // namespace quorvane::test
