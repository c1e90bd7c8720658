#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace quorvane {

// A ring of `N` records for one writing thread and one reading thread, without a lock: Push and
// Pop may run at the same time, and neither waits or allocates. A record Pop gives back was
// written whole before it (release and acquire on the indices).
template <class T, std::size_t N> class SpscRing {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(N > 0 && (N & (N - 1)) == 0, "N must be a power of two");

public:
    // The writer's: false when the ring is full, and then nothing was written.
    bool Push(const T& record) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == N)
            return false;
        slots_[head % N] = record;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // The reader's: false when nothing is waiting.
    bool Pop(T& record) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail)
            return false;
        record = slots_[tail % N];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

private:
    // Apart, so that the writer's and the reader's index do not share a cache line.
    alignas(64) std::atomic<std::size_t> head_{0};
    alignas(64) std::atomic<std::size_t> tail_{0};
    std::array<T, N> slots_{};
};

} // namespace quorvane
