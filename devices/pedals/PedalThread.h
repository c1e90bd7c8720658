#pragma once

#include "devices/pedals/Doorbell.h"
#include "devices/pedals/RealtimePriority.h"

#include <chrono>
#include <optional>
#include <thread>

namespace quorvane {

class PedalLink;
class PedalWorker;

// The pedal thread, named "pedals": runs a PedalWorker's loop from Start until Stop. Started
// and stopped by the GUI thread.
class PedalThread {
public:
    PedalThread() = default;
    // Stops a thread still running (unbounded): Stop first for a bound.
    ~PedalThread();
    PedalThread(const PedalThread&) = delete;
    PedalThread& operator=(const PedalThread&) = delete;

    // Runs `worker`'s loop, which must outlive the thread, at realtime priority below
    // `ceiling` where the system allows it (RaiseToRealtime).
    ThreadPriority Start(PedalWorker& worker, std::optional<int> ceiling);
    // Puts the running thread below a new ceiling.
    ThreadPriority SetCeiling(std::optional<int> ceiling);
    bool Running() const { return thread_.joinable(); }

    // Tells the loop to end through `link` and waits for it, `bound` at most. False when it
    // did not end within the bound: the thread is then left to the process's end, and so must
    // the worker be.
    bool Stop(PedalLink& link, std::chrono::milliseconds bound);

private:
    std::thread thread_;
    Doorbell ended_;
};

} // namespace quorvane
