#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace quorvane {

// Who may read the JACK output's ring, and how far: the one rule that keeps two clients' process
// threads (an old client's and the one that replaces it) or a process thread and the output's
// worker from reading at once, and that holds back what was sent after a change of route until
// the route is in force. The process thread never waits here: a cycle that may not read simply
// reads nothing. Needs no server.
class JackRingGate {
public:
    // A reader's name: a client's number, 1 on. 0 is nobody, which lets the worker read.
    using Reader = std::uint32_t;
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    // Process thread. True when `reader` may read now, up to Limit(); it then calls Leave().
    bool Enter(Reader reader);
    void Leave();
    std::uint64_t Limit() const { return limit_.load(std::memory_order_acquire); }

    // Worker. From now on only `reader` gets in. Waits, `bound` at most, while the reader of
    // before is still inside: true once none is, and the hand-over is complete (after Hand(0)
    // the caller may read); false when one stayed inside, and then `reader` gets in only once
    // it has left.
    bool Hand(Reader reader, std::chrono::milliseconds bound);
    Reader Holder() const { return static_cast<Reader>(state_.load() >> 1); }

    // The route hold. The reader takes nothing from `position` on (a hold further on changes
    // nothing) until Lift, which moves the limit to `next` (kNoLimit: none). The callers keep the
    // two in one order, so that a hold asked for while another ends is not lost.
    void HoldFrom(std::uint64_t position);
    void Lift(std::uint64_t next = kNoLimit) { limit_.store(next, std::memory_order_release); }

private:
    // The reader allowed, shifted left by one; bit 0 set while a reader is inside.
    std::atomic<std::uint64_t> state_{0};
    std::atomic<std::uint64_t> limit_{kNoLimit};
};

} // namespace quorvane
