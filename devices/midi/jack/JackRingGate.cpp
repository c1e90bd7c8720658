/*
 * Keeps the allowed reader and the mark of being inside in one atomic word, so both are checked
 * and changed in a single step.
 */
#include "devices/midi/jack/JackRingGate.h"

#include <thread>

namespace quorvane {

bool JackRingGate::Enter(Reader reader) {
    // Reader 3 expects 6 and stores 7; any other value refuses it.
    std::uint64_t expected = std::uint64_t{reader} << 1;
    return reader != 0 &&
           state_.compare_exchange_strong(expected, expected | 1, std::memory_order_acquire,
                                          std::memory_order_relaxed);
}

void JackRingGate::Leave() {
    // Only the mark of being inside: the reader allowed may have changed meanwhile.
    state_.fetch_and(~std::uint64_t{1}, std::memory_order_release);
}

bool JackRingGate::Hand(Reader reader, std::chrono::milliseconds bound) {
    std::uint64_t now = state_.load(std::memory_order_relaxed);
    // The inside bit is carried over: Hand(4) while 3 is inside turns 7 into 9, Leave makes it 8,
    // and only then does Enter(4) match.
    while (!state_.compare_exchange_weak(now, std::uint64_t{reader} << 1 | (now & 1),
                                         std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
    // A cycle inside reads a few hundred records at most: microseconds.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (state_.load(std::memory_order_acquire) & 1) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void JackRingGate::HoldFrom(std::uint64_t position) {
    std::uint64_t now = limit_.load(std::memory_order_relaxed);
    // The limit only moves down here; a failed exchange reloads it, so a lower hold set meanwhile
    // stays.
    while (position < now && !limit_.compare_exchange_weak(now, position, std::memory_order_release,
                                                           std::memory_order_relaxed)) {
    }
}

} // namespace quorvane
