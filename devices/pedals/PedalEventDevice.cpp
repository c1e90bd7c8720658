#include "devices/pedals/PedalEventDevice.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

int OpenForReading(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// Only button changes are of interest; the kernel then wakes nothing for axes and the rest.
void WakeOnKeysOnly(int fd) {
    for (const unsigned type :
         {EV_REL, EV_ABS, EV_MSC, EV_SW, EV_LED, EV_SND, EV_REP, EV_FF, EV_PWR, EV_FF_STATUS}) {
        input_mask none{type, 0, 0};
        ioctl(fd, EVIOCSMASK, &none);
    }
}

} // namespace

std::unique_ptr<PedalEventDevice> PedalEventDevice::Open(const std::string& path, Opening& opening,
                                                         bool fifoStamped) {
    opening = {};
    if (path.empty())
        return nullptr;
    const int fd = OpenForReading(path);
    if (fd < 0) {
        opening.outcome = Opening::Outcome::CannotOpen;
        opening.error = errno;
        return nullptr;
    }
    struct stat info {};
    int version = 0;
    const bool fifo = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
    // The joystick interface (/dev/input/jsN) and hidraw share nothing of evdev's records.
    if (!fifo && ioctl(fd, EVIOCGVERSION, &version) != 0) {
        opening.outcome = Opening::Outcome::NotEventDevice;
        opening.error = errno;
        close(fd);
        return nullptr;
    }
    int clock = CLOCK_MONOTONIC;
    const bool stamped = fifo ? fifoStamped : ioctl(fd, EVIOCSCLOCKID, &clock) == 0;
    if (!fifo)
        WakeOnKeysOnly(fd);
    opening.outcome = Opening::Outcome::Opened;
    opening.stamped = stamped;
    return std::unique_ptr<PedalEventDevice>(new PedalEventDevice(path, fd, fifo, stamped));
}

PedalEventDevice::PedalEventDevice(std::string path, int fd, bool fifo, bool stamped)
    : path_(std::move(path)), fd_(fd), fifo_(fifo), stamped_(stamped) {}

PedalEventDevice::~PedalEventDevice() {
    CloseDescriptor();
}

void PedalEventDevice::CloseDescriptor() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    partialSize_ = 0;
    pendingKeys_ = 0;
    skipping_ = false;
}

void PedalEventDevice::Take(std::uint16_t type, std::uint16_t code, std::int32_t value,
                            Clock::time_point at, Input& input) {
    if (type == EV_SYN && code == SYN_DROPPED) {
        // The kernel's buffer for this reader overflowed: what came before the drop and what
        // comes until the next report's end is not the whole story.
        input.dropped = true;
        pendingKeys_ = 0;
        skipping_ = true;
        return;
    }
    if (type == EV_SYN && code == SYN_REPORT) {
        ++input.reports;
        if (!skipping_)
            for (std::size_t i = 0; i < pendingKeys_; ++i) {
                if (input.keys < kKeyRoom)
                    input.stamps[input.keys] = pending_[i];
                ++input.keys;
            }
        pendingKeys_ = 0;
        skipping_ = false;
        return;
    }
    // A key's press or release; an auto-repeat (2) changes no button.
    if (type != EV_KEY || (value != 0 && value != 1) || skipping_)
        return;
    if (pendingKeys_ < kKeyRoom)
        pending_[pendingKeys_] = at;
    ++pendingKeys_;
}

void PedalEventDevice::Drain(Input& input) {
    input = {};
    input.stamped = stamped_;
    if (fd_ < 0) {
        input.gone = true;
        return;
    }
    std::array<unsigned char, 64 * sizeof(input_event)> buffer{};
    for (;;) {
        // A FIFO may cut a record; what is left of it goes in front of the next read.
        std::memcpy(buffer.data(), partial_.data(), partialSize_);
        const ssize_t got = read(fd_, buffer.data() + partialSize_, buffer.size() - partialSize_);
        if (got > 0) {
            const std::size_t size = partialSize_ + static_cast<std::size_t>(got);
            std::size_t at = 0;
            for (; size - at >= sizeof(input_event); at += sizeof(input_event)) {
                input_event record{};
                std::memcpy(&record, buffer.data() + at, sizeof record);
                const Clock::time_point stamp(std::chrono::seconds(record.input_event_sec) +
                                              std::chrono::microseconds(record.input_event_usec));
                Take(record.type, record.code, record.value, stamp, input);
            }
            partialSize_ = size - at;
            std::memcpy(partial_.data(), buffer.data() + at, partialSize_);
            continue;
        }
        if (got == 0 && fifo_) {
            // The writer of a FIFO went away: wait for the next one (a FIFO reports the end
            // for good otherwise, and would wake the loop without end).
            close(fd_);
            partialSize_ = 0;
            fd_ = OpenForReading(path_);
            if (fd_ < 0)
                input.gone = true;
            return;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // ENODEV: unplugged; anything else leaves nothing to read from either.
        CloseDescriptor();
        input.gone = true;
        return;
    }
}

} // namespace quorvane
