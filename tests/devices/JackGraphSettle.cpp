#include "JackGraphSettle.h"

#include <chrono>
#include <jack/jack.h>
#include <thread>

namespace quorvane::test {

namespace {
using Clock = std::chrono::steady_clock;
} // namespace

JackGraphSettle::JackGraphSettle() {
    client_ = jack_client_open("quorvane-settle", JackNoStartServer, nullptr);
    if (!client_)
        return;
    jack_set_process_callback(
        client_,
        [](jack_nframes_t, void* self) {
            static_cast<JackGraphSettle*>(self)->cycles_.fetch_add(1);
            return 0;
        },
        this);
    jack_set_latency_callback(
        client_,
        [](jack_latency_callback_mode_t, void* self) {
            static_cast<JackGraphSettle*>(self)->latencyNews_.fetch_add(1);
        },
        this);
    jack_set_xrun_callback(
        client_,
        [](void* self) {
            static_cast<JackGraphSettle*>(self)->xruns_.fetch_add(1);
            return 0;
        },
        this);
    if (jack_activate(client_) != 0) {
        jack_client_close(client_);
        client_ = nullptr;
    }
}

JackGraphSettle::~JackGraphSettle() {
    if (client_)
        jack_client_close(client_);
}

bool JackGraphSettle::WaitForCycles(std::uint64_t count) {
    const std::uint64_t until = cycles_.load() + count;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (cycles_.load() < until) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void JackGraphSettle::Wait() {
    if (!client_)
        return;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    // Each latency round the server makes tells this client twice: capture, then playback.
    constexpr std::uint64_t kOneRound = 2;
    while (Clock::now() < deadline) {
        if (!WaitForCycles(2))
            return; // the server runs no cycles: nothing more will come
        int quietRounds = 0;
        std::uint64_t news = latencyNews_.load();
        const std::uint64_t xruns = xruns_.load();
        while (quietRounds < 2 && Clock::now() < deadline) {
            if (jack_recompute_total_latencies(client_) != 0)
                return;
            // The xruns told before this round's latency news have been heard by now: this
            // client handles its news in order, and the server waited for its answer.
            const std::uint64_t newsNow = latencyNews_.load();
            if (newsNow == news)
                return; // a libjack that tells no latency rounds: nothing to wait for
            if (xruns_.load() != xruns)
                break;
            quietRounds = newsNow - news == kOneRound ? quietRounds + 1 : 0;
            news = newsNow;
        }
        if (quietRounds == 2) {
            // At the start of a cycle, so the next switch of graph is a period away.
            WaitForCycles(1);
            return;
        }
    }
}

} // namespace quorvane::test
