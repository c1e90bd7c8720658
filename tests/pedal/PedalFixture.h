#pragma once

#include "core/MessageService.h"
#include "devices/JoyButtonEvent.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <SDL.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pedaltest {

struct Posted {
    unsigned msg;
    std::uint32_t wParam;
    bool operator==(const Posted&) const = default;
};

inline void PrintTo(const Posted& p, std::ostream* os) {
    *os << (p.msg == quorvane::MM_JOY1BUTTONDOWN ? "down 0x"
            : p.msg == quorvane::MM_JOY1BUTTONUP ? "up 0x"
                                                 : "? 0x")
        << std::hex << p.wParam;
}

// Stands in for the main window: records every button message posted to it.
class Receiver : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != quorvane::JoyButtonEvent::EventType())
            return QObject::event(e);
        const auto* j = static_cast<quorvane::JoyButtonEvent*>(e);
        got.push_back({j->Msg(), j->WParam()});
        if (onMessage)
            onMessage(j->WParam());
        return true;
    }
    std::vector<Posted> got;
    std::function<void(std::uint32_t)> onMessage;
};

// Runs the event loop until pred holds or the time is up; returns pred's last value.
inline bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 3000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

inline void PumpFor(int ms) {
    PumpUntil([] { return false; }, ms);
}

// A virtual joystick at SDL device index 0, with its own reference on the subsystem so it
// exists before the pedalboard probes and outlives it.
class VirtualJoystick {
public:
    explicit VirtualJoystick(int buttons) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ok_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        if (ok_)
            index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 0, buttons, 0);
        if (index_ >= 0)
            handle_ = SDL_JoystickOpen(index_);
    }
    ~VirtualJoystick() {
        Detach();
        if (ok_)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    VirtualJoystick(const VirtualJoystick&) = delete;
    VirtualJoystick& operator=(const VirtualJoystick&) = delete;

    bool Ready() const { return handle_ != nullptr && index_ == 0; }
    // button counts from 1, as on the pedalboard
    void Set(int button, bool down) {
        SDL_JoystickSetVirtualButton(handle_, button - 1, down ? SDL_PRESSED : SDL_RELEASED);
    }
    void Detach() {
        if (handle_ != nullptr) {
            SDL_JoystickClose(handle_);
            handle_ = nullptr;
        }
        if (index_ >= 0) {
            SDL_JoystickDetachVirtual(index_);
            index_ = -1;
        }
    }

private:
    bool ok_ = false;
    int index_ = -1;
    SDL_Joystick* handle_ = nullptr;
};

// Records the start-up messages in place of the message box.
class MessageRecorder {
public:
    MessageRecorder()
        : previous_(
              quorvane::SetMessageHandler([this](const std::string& t) { texts.push_back(t); })) {}
    ~MessageRecorder() { quorvane::SetMessageHandler(previous_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;
    std::vector<std::string> texts;

private:
    quorvane::MessageHandler previous_;
};

inline const std::string kNoDrivers =
    "No joystick drivers found. See readme.txt for proper setup of drivers";
inline const std::string kDetectError = "Error during detecting of joystick";
inline const std::string kNotConnected = "Pedalboard isn't connected. See readme.txt for details";
inline const std::string kNeedFour =
    "4-button joystick driver required. See readme.txt for details";

} // namespace pedaltest
