/*
 * Wraps the libjack and system calls needed around a client's end: hearing of the shutdown,
 * finding out whether a thread still exists, and closing within a bound.
 */
#include "devices/midi/jack/JackQuirks.h"

#include "devices/midi/MidiLog.h"

#include <cerrno>
#include <condition_variable>
#include <jack/jack.h>
#include <mutex>
#include <signal.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quorvane {

void SetShutdownCallbacks(jack_client_t* client, JackShutdownCallback plain,
                          JackInfoShutdownCallback info, void* arg) {
    jack_on_shutdown(client, plain, arg);
    jack_on_info_shutdown(client, info, arg);
}

bool ThreadEnded(pid_t tid) {
    // Signal 0 delivers nothing and only checks that the thread exists; an error other than ESRCH
    // does not count as ended.
    return syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH;
}

pid_t CurrentThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool CloseWithin(jack_client_t* client, std::shared_ptr<void> keep,
                 std::chrono::milliseconds bound) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool closed = false;
    };
    // Shared with the detached thread, which may finish long after this call has timed out and
    // returned.
    auto outcome = std::make_shared<Outcome>();
    try {
        std::thread([client, keep, outcome] {
            TellLibraryMessagesOnThisThread();
            jack_client_close(client);
            {
                const std::lock_guard lock(outcome->mutex);
                outcome->closed = true;
            }
            outcome->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: closed here, unbounded.
        jack_client_close(client);
        return true;
    }
    std::unique_lock lock(outcome->mutex);
    // The predicate also covers a close that finished before the wait began.
    return outcome->done.wait_for(lock, bound, [&] { return outcome->closed; });
}

} // namespace quorvane
