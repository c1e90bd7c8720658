#include "devices/pedals/PedalThread.h"

#include "devices/pedals/PedalLink.h"
#include "devices/pedals/PedalWorker.h"

#include <pthread.h>
#include <sys/prctl.h>

namespace quorvane {

PedalThread::~PedalThread() {
    if (thread_.joinable())
        thread_.join();
}

ThreadPriority PedalThread::Start(PedalWorker& worker, std::optional<int> ceiling) {
    thread_ = std::thread([&worker, this] {
        // The chord window ends to the microsecond, not when the kernel's default timer slack
        // would let it (a realtime thread has none anyway).
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        worker.Run();
        ended_.Ring();
    });
    pthread_setname_np(thread_.native_handle(), "pedals");
    return SetCeiling(ceiling);
}

ThreadPriority PedalThread::SetCeiling(std::optional<int> ceiling) {
    if (!thread_.joinable())
        return {};
    return RaiseToRealtime(thread_.native_handle(), ceiling);
}

bool PedalThread::Stop(PedalLink& link, std::chrono::milliseconds bound) {
    if (!thread_.joinable())
        return true;
    link.Send({.kind = PedalCommand::Kind::Stop});
    if (!ended_.Wait(bound)) {
        thread_.detach();
        return false;
    }
    thread_.join();
    return true;
}

} // namespace quorvane
