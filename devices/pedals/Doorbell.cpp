/*
 * Wakes one thread from another through an eventfd's counter. Ring adds one, which makes the
 * descriptor readable, and Clear reads the counter back to zero, so several rings merge into one
 * wake-up. Wait only polls, so the bell stays rung until Clear.
 */
#include "devices/pedals/Doorbell.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

namespace quorvane {

Doorbell::Doorbell() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

Doorbell::~Doorbell() {
    if (fd_ >= 0)
        close(fd_);
}

void Doorbell::Ring() {
    const std::uint64_t one = 1;
    // Full only after 2^64 - 2 rings nobody took: it stays readable either way.
    while (fd_ >= 0 && write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Doorbell::Clear() {
    std::uint64_t rings = 0;
    while (fd_ >= 0 && read(fd_, &rings, sizeof rings) < 0 && errno == EINTR) {
    }
}

bool Doorbell::Wait(std::chrono::nanoseconds bound) const {
    if (fd_ < 0)
        return false;
    // A negative bound becomes zero, a single look without waiting, since ppoll rejects a negative
    // timeout.
    const auto ns = std::max<std::int64_t>(bound.count(), 0);
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
    pollfd rung{fd_, POLLIN, 0};
    int ready = 0;
    while ((ready = ppoll(&rung, 1, &timeout, nullptr)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

} // namespace quorvane
