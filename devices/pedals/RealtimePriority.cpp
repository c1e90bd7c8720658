/*
 * Tries SCHED_FIFO at the wanted priority first and reads the limit only after an EPERM, so a
 * privileged process is not held to it. A refused request is retried once at the lower of limit
 * and wish. Paths that end without realtime share one fallback to SCHED_OTHER.
 */
#include "devices/pedals/RealtimePriority.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>

namespace quorvane {

SchedulerCalls SystemScheduler() {
    return {
        .setScheduler =
            [](pthread_t thread, int policy, int priority) {
                const sched_param param{.sched_priority = priority};
                return pthread_setschedparam(thread, policy, &param);
            },
        .realtimeLimit =
            [] {
                rlimit limit{};
                // An unreadable limit counts as 0, which RaiseToRealtime reports as NotAllowed.
                if (getrlimit(RLIMIT_RTPRIO, &limit) != 0)
                    return 0;
                if (limit.rlim_cur == RLIM_INFINITY)
                    return sched_get_priority_max(SCHED_FIFO);
                // Clamped while still an rlim_t, so a huge limit cannot overflow the int.
                return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 99));
            },
    };
}

ThreadPriority RaiseToRealtime(pthread_t thread, std::optional<int> ceiling,
                               const SchedulerCalls& calls) {
    // Back to the normal scheduler, whatever an earlier raise or a failed call left.
    const auto normal = [&](ThreadPriority::Why why, int error) {
        calls.setScheduler(thread, SCHED_OTHER, 0);
        return ThreadPriority{.why = why, .error = error};
    };
    // A ceiling of 10 gives 9; a ceiling of 1 gives 0, which is no SCHED_FIFO priority, hence
    // NoRoom.
    const int wanted = ceiling ? *ceiling - 1 : kPriorityWithoutCeiling;
    if (wanted < 1)
        return normal(ThreadPriority::Why::NoRoom, 0);
    // A privileged process may go past its RLIMIT_RTPRIO; an unprivileged one up to it.
    int error = calls.setScheduler(thread, SCHED_FIFO, wanted);
    if (error == 0)
        return {.why = ThreadPriority::Why::Granted, .priority = wanted};
    if (error != EPERM)
        return normal(ThreadPriority::Why::Failed, error);
    // Wanted 9 with limit 5 retries at 5; with limit 20 it stays 9, still below the ceiling.
    const int limit = std::min(calls.realtimeLimit(), wanted);
    if (limit < 1)
        return normal(ThreadPriority::Why::NotAllowed, error);
    error = calls.setScheduler(thread, SCHED_FIFO, limit);
    if (error == 0)
        return {.why = ThreadPriority::Why::CappedBelow, .priority = limit};
    return normal(error == EPERM ? ThreadPriority::Why::NotAllowed : ThreadPriority::Why::Failed,
                  error);
}

} // namespace quorvane
