#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <pthread.h>

namespace quorvane {

// How a thread came to run: SCHED_FIFO at a priority, or the normal scheduler, and why.
struct ThreadPriority {
    enum class Why : std::uint8_t {
        Granted,     // realtime at `priority`
        CappedBelow, // realtime at `priority`, below the ceiling as RLIMIT_RTPRIO allows
        NoRoom,      // normal: the ceiling leaves no realtime priority below it
        NotAllowed,  // normal: the system refused (RLIMIT_RTPRIO 0 and no CAP_SYS_NICE)
        Failed,      // normal: the call failed otherwise (`error`)
    };
    Why why = Why::Failed;
    int priority = 0; // SCHED_FIFO's; 0 under the normal scheduler
    int error = 0;

    bool Realtime() const { return why == Why::Granted || why == Why::CappedBelow; }
};

// The system's scheduler calls, a seam for tests.
struct SchedulerCalls {
    // pthread_setschedparam: 0 or an errno value.
    std::function<int(pthread_t thread, int policy, int priority)> setScheduler;
    // RLIMIT_RTPRIO's soft limit: the highest priority an unprivileged thread may ask for.
    std::function<int()> realtimeLimit;
};
SchedulerCalls SystemScheduler();

// The priority taken when no ceiling is known: the lowest realtime one, above every thread of
// the normal scheduler and below any other realtime thread (the JACK server's and its clients').
inline constexpr int kPriorityWithoutCeiling = 1;

// Puts `thread` on SCHED_FIFO one below `ceiling` (the JACK process thread's priority, where
// one is known), or at kPriorityWithoutCeiling; lower where RLIMIT_RTPRIO caps it; on the
// normal scheduler where no realtime priority is to be had.
ThreadPriority RaiseToRealtime(pthread_t thread, std::optional<int> ceiling,
                               const SchedulerCalls& calls = SystemScheduler());

} // namespace quorvane
