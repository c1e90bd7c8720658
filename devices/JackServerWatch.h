#pragma once

#include <atomic>
#include <jack/types.h>

namespace quorvane {

// A plain libjack client without ports whose only job is to hear the server's end. RtMidi
// hides its own JACK client and registers no shutdown callback, so this one opens alongside.
class JackServerWatch {
public:
    JackServerWatch() = default;
    ~JackServerWatch();
    JackServerWatch(const JackServerWatch&) = delete;
    JackServerWatch& operator=(const JackServerWatch&) = delete;

    // Joins the server libjack would use now, never starting one; false when none answers.
    bool Start();
    // True from libjack's shutdown callback on (within about 20 ms of the server's death).
    bool Ended() const { return ended_.load(std::memory_order_acquire); }

private:
    // Runs on a libjack thread: it touches the flag and nothing else.
    static void OnShutdown(jack_status_t code, const char* reason, void* self);

    jack_client_t* client_ = nullptr;
    std::atomic<bool> ended_{false};
};

} // namespace quorvane
