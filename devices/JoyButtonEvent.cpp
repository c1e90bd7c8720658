/*
 * Draws one event type from Qt on first use and gives it to every button event.
 */
#include "devices/JoyButtonEvent.h"

namespace quorvane {

QEvent::Type JoyButtonEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

JoyButtonEvent::JoyButtonEvent(unsigned msg, std::uint32_t wParam)
    : QEvent(EventType()), msg_(msg), wParam_(wParam) {}

} // namespace quorvane
