#pragma once

#include "core/AssignmentMap.h"
#include "core/MessageKind.h"
#include "core/PedalHandler.h"
#include "devices/pedals/PedalEvent.h"
#include "devices/pedals/Pedalboard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <SDL.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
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

// Stands in for the press rule behind a capture: records every event it reports.
struct EventRecorder {
    quorvane::PedalEventListener Listener() {
        return [this](const quorvane::PedalEvent& event) {
            got.push_back({event.kind, event.pedalState});
            times.push_back(event.time);
        };
    }
    std::vector<Posted> got;
    std::vector<std::chrono::steady_clock::time_point> times; // each event's moment
};

// Records the words the press rule hands over, from whichever thread; takes them while
// `taking` (an output with a device open).
class RecordingSink : public quorvane::ShortMessageSink {
public:
    bool SendShortMessage(std::uint32_t word, quorvane::MessageTime,
                          quorvane::MessageRole) override {
        const std::lock_guard lock(mutex_);
        if (!taking)
            return false;
        words_.push_back(word);
        return true;
    }
    std::vector<std::uint32_t> Words() const {
        const std::lock_guard lock(mutex_);
        return words_;
    }
    std::size_t Count() const {
        const std::lock_guard lock(mutex_);
        return words_.size();
    }
    std::atomic<bool> taking{true};

private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> words_;
};

// Every button sends Note On, channel 1, with the button's index as its note; with
// `releaseValue` its release sends the note again at that velocity.
inline quorvane::AssignmentMap EveryButtonSends(std::optional<std::uint8_t> releaseValue = {}) {
    quorvane::AssignmentMap map;
    for (std::uint8_t i = 0; i < quorvane::kAssignmentCount; ++i)
        map.Set(i, quorvane::Assignment{.channel = 0,
                                        .kind = quorvane::KindByte(quorvane::MessageKind::NoteOn),
                                        .data1 = i,
                                        .data2 = 100,
                                        .active = 1,
                                        .release = releaseValue});
    return map;
}

// The button (1-15) a word of EveryButtonSends is for, by its note.
inline int ButtonOf(std::uint32_t word) {
    return static_cast<int>(word >> 8 & 0xFF) + 1;
}

inline std::vector<int> ButtonsOf(const std::vector<std::uint32_t>& words) {
    std::vector<int> buttons;
    for (const std::uint32_t word : words)
        buttons.push_back(ButtonOf(word));
    return buttons;
}

// The buttons (1-15) the press rule sends for these events, in order.
inline std::vector<int> ButtonsSent(const std::vector<Posted>& events) {
    const quorvane::AssignmentMap map = EveryButtonSends();
    RecordingSink sink;
    quorvane::PedalHandler handler(map, sink);
    for (const Posted& event : events)
        handler.HandlePedals(event.pedalState);
    return ButtonsOf(sink.Words());
}

// Runs the event loop until pred holds or the time is up; returns pred's last value.
inline bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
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
    // button counts from 1, as on the pedalboard. SDL keeps its joysticks under a lock of its
    // own, so a test may set them while the pedal thread reads them.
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

// The pedalboard's signals, counted on the GUI thread.
struct SignalCounter {
    explicit SignalCounter(quorvane::Pedalboard& pedalboard) {
        QObject::connect(
            &pedalboard, &quorvane::Pedalboard::PedalboardLost, [this] { ++lost; });
        QObject::connect(
            &pedalboard, &quorvane::Pedalboard::PedalboardBack, [this] { ++back; });
        QObject::connect(&pedalboard, &quorvane::Pedalboard::IndicatorMoved,
                         [this](int index) { indicator.push_back(index); });
    }
    int lost = 0, back = 0;
    std::vector<int> indicator;
};

inline constexpr auto kNoDrivers = quorvane::PedalboardProblem::NoDriver;
inline constexpr auto kDetectError = quorvane::PedalboardProblem::DetectionError;
inline constexpr auto kNotConnected = quorvane::PedalboardProblem::NotConnected;
inline constexpr auto kNeedFour = quorvane::PedalboardProblem::NotFourButtons;

inline void PrintTo(quorvane::PedalboardProblem p, std::ostream* os) {
    *os << "problem " << static_cast<int>(p);
}

} // namespace pedaltest
