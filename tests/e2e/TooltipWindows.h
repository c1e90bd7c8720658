#pragma once

#include "XServer.h"

namespace quorvane::test {

// Whether a tooltip window (_NET_WM_WINDOW_TYPE_TOOLTIP) shows on the display: a message that
// goes by itself, never a box that waits for the user. Here, so that Xlib's macros stay out of
// the tests.
bool TooltipShows(XServer& x);

} // namespace quorvane::test
