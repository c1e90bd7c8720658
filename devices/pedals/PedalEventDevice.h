#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvane {

// The pedalboard's event device (/dev/input/eventN), opened read-only beside SDL to wake the
// pedal thread when a button changes and to tell when each change happened: evdev hands every
// record to every reader, so SDL still gets them all and stays the reader of the buttons. Its
// records are Linux `struct input_event`s; a FIFO carrying such records stands in for the
// device in tests (every ioctl fails on it).
//
// Only key records wake it where the kernel can filter (EVIOCSMASK): a noisy axis on the
// pedalboard then costs nothing. Its stamps are CLOCK_MONOTONIC where the device takes
// EVIOCSCLOCKID; otherwise the moment of the reading stands for the change's. Nothing of it
// allocates once it is open.
class PedalEventDevice {
public:
    using Clock = std::chrono::steady_clock;

    // Key records of one drain with room for this many; more are counted, not stamped.
    static constexpr std::size_t kKeyRoom = 64;

    // What Open found, for the log.
    struct Opening {
        enum class Outcome : std::uint8_t {
            Opened,
            NoPath,         // the joystick has no event device (a virtual one, hidraw)
            CannotOpen,     // open() failed: `error`
            NotEventDevice, // no evdev (the joystick interface, hidraw): `error` of the ioctl
        };
        Outcome outcome = Outcome::NoPath;
        int error = 0;
        // Its records carry their own moments on the monotonic clock.
        bool stamped = false;
    };

    // What one drain found: the key records of the reports that ended (each report ends with
    // SYN_REPORT, as the kernel hands a device's changes over), in order, with their stamps.
    // Records of a report whose end has not come yet stay for the next drain.
    struct Input {
        bool gone = false; // the device went away (unplugged)
        // The reader fell behind and the kernel dropped records (SYN_DROPPED): the stamps no
        // longer pair with the changes the driver tells of this time.
        bool dropped = false;
        int reports = 0;      // reports that ended in this drain
        bool stamped = false; // the stamps are the kernel's, on the monotonic clock
        std::size_t keys = 0; // key records of those reports (press and release, no repeat)
        std::array<Clock::time_point, kKeyRoom> stamps{}; // the first min(keys, kKeyRoom)
    };

    // Opens `path` when it names an event device or a FIFO; null otherwise (no path, a device
    // of another kind such as hidraw or the joystick interface, the open refused). A FIFO's
    // records are taken as stamped on the monotonic clock only when `fifoStamped` says so.
    static std::unique_ptr<PedalEventDevice> Open(const std::string& path, Opening& opening,
                                                  bool fifoStamped = false);
    ~PedalEventDevice();
    PedalEventDevice(const PedalEventDevice&) = delete;
    PedalEventDevice& operator=(const PedalEventDevice&) = delete;

    // Readable whenever records wait; -1 once the device is gone.
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

    // Reads everything waiting into `input`.
    void Drain(Input& input);

private:
    PedalEventDevice(std::string path, int fd, bool fifo, bool stamped);
    // Takes in one record.
    void Take(std::uint16_t type, std::uint16_t code, std::int32_t value, Clock::time_point at,
              Input& input);
    void CloseDescriptor();

    std::string path_;
    int fd_ = -1;
    bool fifo_ = false;
    bool stamped_ = false;
    // The start of a record a FIFO delivered only in part.
    std::array<unsigned char, 64> partial_{};
    std::size_t partialSize_ = 0;
    // The key records of the report not yet ended.
    std::array<Clock::time_point, kKeyRoom> pending_{};
    std::size_t pendingKeys_ = 0;
    // After SYN_DROPPED, until the report's end: what comes is not to be trusted.
    bool skipping_ = false;
};

} // namespace quorvane
