#pragma once

#include "MidiTestSupport.h"

#include <atomic>
#include <chrono>
#include <jack/jack.h>
#include <stdexcept>
#include <unistd.h>

namespace quorvane::test {

// A client that does not finish its cycle while it stalls: jackd reports it "not finished" to
// every client, as it does the client after the output's when libjack cannot wake that one.
class StallingClient {
public:
    StallingClient() : client_(jack_client_open("quorvane-stall", JackNoStartServer, nullptr)) {
        if (!client_)
            throw std::runtime_error("StallingClient: no JACK server to join");
        jack_set_process_callback(
            client_,
            [](jack_nframes_t, void* self) {
                while (static_cast<StallingClient*>(self)->stalling_.load())
                    usleep(500);
                return 0;
            },
            this);
        jack_activate(client_);
    }
    ~StallingClient() { jack_client_close(client_); }
    StallingClient(const StallingClient&) = delete;
    StallingClient& operator=(const StallingClient&) = delete;

    // Stalls while the event loop runs for `time`.
    void Stall(std::chrono::milliseconds time) {
        stalling_.store(true);
        RunFor(time);
        stalling_.store(false);
    }

private:
    jack_client_t* client_;
    std::atomic<bool> stalling_{false};
};

} // namespace quorvane::test
