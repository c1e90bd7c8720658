/*
 * Passes text to one replaceable handler, or to standard error while none is set.
 */
#include "core/MessageService.h"

#include <cstdio>
#include <utility>

namespace quorvane {

namespace {
MessageHandler g_handler;
}

void ShowMessage(const std::string& text) {
    if (g_handler)
        g_handler(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

MessageHandler SetMessageHandler(MessageHandler handler) {
    // Hands the old handler back, so a caller can restore it.
    return std::exchange(g_handler, std::move(handler));
}

} // namespace quorvane
