#include "devices/pedals/PedalEventDevice.h"

#include "devices/pedals/PedalsLog.h"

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

std::unique_ptr<PedalEventDevice> PedalEventDevice::Open(const std::string& path) {
    if (path.empty())
        return nullptr;
    const int fd = OpenForReading(path);
    if (fd < 0) {
        qCInfo(PedalsLog, "the event device %s cannot be opened (errno %d)", path.c_str(), errno);
        return nullptr;
    }
    struct stat info {};
    int version = 0;
    const bool fifo = fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
    // The joystick interface (/dev/input/jsN) and hidraw share nothing of evdev's records.
    if (!fifo && ioctl(fd, EVIOCGVERSION, &version) != 0) {
        qCInfo(PedalsLog, "%s is no event device (errno %d)", path.c_str(), errno);
        close(fd);
        return nullptr;
    }
    int clock = CLOCK_MONOTONIC;
    const bool monotonic = !fifo && ioctl(fd, EVIOCSCLOCKID, &clock) == 0;
    if (!fifo)
        WakeOnKeysOnly(fd);
    qCInfo(PedalsLog, "the pedalboard's event device is %s%s", path.c_str(),
           monotonic ? "" : ", its changes stamped when read");
    return std::unique_ptr<PedalEventDevice>(new PedalEventDevice(path, fd, fifo, monotonic));
}

PedalEventDevice::PedalEventDevice(std::string path, int fd, bool fifo, bool monotonic)
    : path_(std::move(path)), fd_(fd), fifo_(fifo), monotonic_(monotonic) {
    Watch();
}

PedalEventDevice::~PedalEventDevice() {
    CloseDescriptor();
}

void PedalEventDevice::CloseDescriptor() {
    StopWatching();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    partial_.clear();
}

// The notifier may be the very one whose signal is being handled: it goes once that is over.
void PedalEventDevice::StopWatching() {
    if (!notifier_)
        return;
    notifier_->setEnabled(false);
    notifier_.release()->deleteLater();
}

void PedalEventDevice::Watch() {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        if (listener_)
            listener_();
        else
            Drain();
    });
}

void PedalEventDevice::SetWakeListener(std::function<void()> listener) {
    listener_ = std::move(listener);
}

PedalEventDevice::Input PedalEventDevice::Drain() {
    Input input;
    if (fd_ < 0) {
        input.gone = true;
        return input;
    }
    std::array<char, 64 * sizeof(input_event)> buffer{};
    for (;;) {
        const ssize_t got = read(fd_, buffer.data(), buffer.size());
        if (got > 0) {
            partial_.append(buffer.data(), static_cast<std::size_t>(got));
            std::size_t at = 0;
            for (; partial_.size() - at >= sizeof(input_event); at += sizeof(input_event)) {
                input_event record{};
                std::memcpy(&record, partial_.data() + at, sizeof record);
                if (monotonic_ && record.type == EV_KEY) {
                    input.lastStamp =
                        Clock::time_point(std::chrono::seconds(record.input_event_sec) +
                                          std::chrono::microseconds(record.input_event_usec));
                    if (!input.firstStamp)
                        input.firstStamp = input.lastStamp;
                }
            }
            partial_.erase(0, at);
            continue;
        }
        if (got == 0 && fifo_) {
            // The writer of a FIFO went away: wait for the next one (a FIFO reports the end
            // for good otherwise, and would wake the loop without end).
            CloseDescriptor();
            fd_ = OpenForReading(path_);
            if (fd_ < 0)
                input.gone = true;
            else
                Watch();
            return input;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return input;
        // ENODEV: unplugged; anything else leaves nothing to read from either.
        qCInfo(PedalsLog, "the event device %s failed its read (errno %d)", path_.c_str(), errno);
        CloseDescriptor();
        input.gone = true;
        return input;
    }
}

} // namespace quorvane
