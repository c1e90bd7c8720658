#pragma once

#include "devices/PedalEvent.h"
#include "devices/Pedalboard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <SDL.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pedaltest {

// What a pedal event says of the pedals; its moment is checked where it matters.
struct Posted {
    quorvane::PedalEventKind kind = quorvane::PedalEventKind::Pressed;
    std::uint32_t pedalState = 0;
    bool operator==(const Posted&) const = default;
};

inline void PrintTo(const Posted& p, std::ostream* os) {
    *os << (p.kind == quorvane::PedalEventKind::Pressed ? "down 0x" : "up 0x") << std::hex
        << p.pedalState;
}

// Stands in for the program's pedal handling: records every pedal event, delivered through the
// event loop as the program has it delivered.
class Receiver : public QObject {
public:
    void Listen(quorvane::Pedalboard& pedalboard) {
        QObject::connect(
            &pedalboard, &quorvane::Pedalboard::PedalEventArrived, this,
            [this](const quorvane::PedalEvent& event) {
                got.push_back({event.kind, event.pedalState});
                times.push_back(event.time);
                if (onMessage)
                    onMessage(event.pedalState);
            },
            Qt::QueuedConnection);
    }
    std::vector<Posted> got;
    std::vector<std::chrono::steady_clock::time_point> times; // each event's moment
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
    // name: null for SDL's own name of a virtual joystick; another name makes another joystick.
    explicit VirtualJoystick(int buttons, const char* name = nullptr) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        ok_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.name = name;
        if (ok_)
            index_ = SDL_JoystickAttachVirtualEx(&desc);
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
    // Attached, at whatever device index.
    bool Attached() const { return handle_ != nullptr; }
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

// Records the problems detection tells, in order.
struct ProblemRecorder {
    std::vector<quorvane::PedalboardProblem> texts;
    quorvane::Pedalboard::ProblemListener Listener() {
        return [this](quorvane::PedalboardProblem p) { texts.push_back(p); };
    }
};

inline constexpr auto kNoDrivers = quorvane::PedalboardProblem::NoDriver;
inline constexpr auto kDetectError = quorvane::PedalboardProblem::DetectionError;
inline constexpr auto kNotConnected = quorvane::PedalboardProblem::NotConnected;
inline constexpr auto kNeedFour = quorvane::PedalboardProblem::NotFourButtons;

inline void PrintTo(quorvane::PedalboardProblem p, std::ostream* os) {
    *os << "problem " << static_cast<int>(p);
}

} // namespace pedaltest
