#pragma once

#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

// The pedalboard's event device (/dev/input/eventN), opened read-only beside SDL only to be
// woken when a button changes: evdev hands every event to every reader, so SDL still gets them
// all and stays the reader of the buttons. Its records are Linux `struct input_event`s; a FIFO
// carrying such records stands in for the device in tests (every ioctl fails on it).
//
// Only key events wake it where the kernel can filter (EVIOCSMASK): a noisy axis on the
// pedalboard then costs nothing. Its stamps are CLOCK_MONOTONIC where the device takes
// EVIOCSCLOCKID; otherwise the moment of the read stands for the change's.
class PedalEventDevice {
public:
    using Clock = std::chrono::steady_clock;

    // What one read of everything waiting found.
    struct Input {
        bool gone = false; // the device went away (unplugged)
        // The first and the last key event's own stamps, when the device stamps with the
        // monotonic clock.
        std::optional<Clock::time_point> firstStamp;
        std::optional<Clock::time_point> lastStamp;
    };

    // Opens path when it names an event device or a FIFO; null otherwise (no path, a device of
    // another kind such as hidraw or the joystick interface, the open refused).
    static std::unique_ptr<PedalEventDevice> Open(const std::string& path);
    ~PedalEventDevice();
    PedalEventDevice(const PedalEventDevice&) = delete;
    PedalEventDevice& operator=(const PedalEventDevice&) = delete;

    // Called from the event loop whenever something is waiting; it must Drain().
    void SetWakeListener(std::function<void()> listener);
    // Reads everything waiting.
    Input Drain();

private:
    PedalEventDevice(std::string path, int fd, bool fifo, bool monotonic);
    void Watch();
    void StopWatching();
    // Stops watching and closes the descriptor, dropping a record read in part.
    void CloseDescriptor();

    std::string path_;
    int fd_ = -1;
    bool fifo_ = false;
    bool monotonic_ = false;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> listener_;
    // The start of a record a FIFO delivered only in part.
    std::string partial_;
};

} // namespace quorvane
