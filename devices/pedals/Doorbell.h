#pragma once

#include <chrono>

namespace quorvane {

// An eventfd one thread rings and another waits on (poll, or a QSocketNotifier): a ring is one
// non-blocking write, which neither allocates nor takes a lock, so a realtime thread may ring.
class Doorbell {
public:
    Doorbell();
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    // -1 when the system gave no eventfd; nothing then rings.
    int Fd() const { return fd_; }
    void Ring();
    // Takes back the rings so far; the caller then looks at what they rang for.
    void Clear();
    // Waits until it is rung, at most `bound`; true when it was.
    bool Wait(std::chrono::nanoseconds bound) const;

private:
    int fd_ = -1;
};

} // namespace quorvane
