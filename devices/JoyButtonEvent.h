#pragma once

#include <QEvent>
#include <cstdint>

namespace quorvane {

inline constexpr unsigned MM_JOY1BUTTONDOWN = 0x3B5;
inline constexpr unsigned MM_JOY1BUTTONUP = 0x3B7;

// Button word bits: states of buttons 1-4 in bits 0-3, the changed buttons in bits 8-11.
inline constexpr std::uint32_t kJoyButtonStateMask = 0x000F;
inline constexpr int kJoyButtonChangeShift = 8;

// A pedalboard button message, posted by the capture to the main window.
class JoyButtonEvent : public QEvent {
public:
    static QEvent::Type EventType();

    JoyButtonEvent(unsigned msg, std::uint32_t wParam);

    unsigned Msg() const { return msg_; }
    std::uint32_t WParam() const { return wParam_; }

private:
    unsigned msg_;
    std::uint32_t wParam_;
};

} // namespace quorvane
