#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvane {

// A bounded ring that any number of threads write without a lock and without waiting, and one
// thread at a time reads (the caller says which). The writes come out in one order, in which a
// write that happened before another comes first; a write never waits for another, and a
// reader that finds the next one still being written stops there, reading nothing after it.
//
// Each slot carries its own sequence number, written after the value with release order and
// read before it with acquire order: a reader that sees a slot's number sees its value, on any
// CPU (libjack's ring has plain indices, which a weakly ordered CPU may show before the bytes).
// T is copied in and out whole, so it should be small and trivially copyable.
template <class T, std::size_t Capacity> class MpscRing {
    static_assert(Capacity > 1 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    MpscRing() : slots_(std::make_unique<Slot[]>(Capacity)) {
        for (std::size_t i = 0; i < Capacity; ++i)
            slots_[i].sequence.store(i, std::memory_order_relaxed);
    }
    MpscRing(const MpscRing&) = delete;
    MpscRing& operator=(const MpscRing&) = delete;

    static constexpr std::size_t kCapacity = Capacity;

    // Any thread. False when the ring is full.
    bool Push(const T& value) {
        // The position is claimed first, then written: a writer between the two holds no one up
        // but the reader.
        std::uint64_t position = written_.load(std::memory_order_relaxed);
        Slot* slot = nullptr;
        for (;;) {
            slot = &slots_[position & (Capacity - 1)];
            const std::uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
            const auto lag = static_cast<std::int64_t>(sequence - position);
            if (lag == 0) {
                if (written_.compare_exchange_weak(position, position + 1,
                                                   std::memory_order_relaxed))
                    break;
            } else if (lag < 0) {
                // The slot still holds the value Capacity writes back, unread.
                return false;
            } else {
                position = written_.load(std::memory_order_relaxed);
            }
        }
        slot->value = value;
        slot->sequence.store(position + 1, std::memory_order_release);
        return true;
    }

    // Positions in the order of writes: Written() is the one the next write claims, Taken() the
    // one the reader takes next. Both only grow; any thread may ask.
    std::uint64_t Written() const { return written_.load(std::memory_order_acquire); }
    std::uint64_t Taken() const { return taken_.load(std::memory_order_acquire); }

    // Any thread, as a hint: the value the reader takes next is written.
    bool Ready() const {
        const std::uint64_t position = taken_.load(std::memory_order_acquire);
        return slots_[position & (Capacity - 1)].sequence.load(std::memory_order_acquire) ==
               position + 1;
    }

    // Reader. The value at Taken(), once written; null while it is not (or nothing waits).
    const T* Next() const {
        const std::uint64_t position = taken_.load(std::memory_order_relaxed);
        const Slot& slot = slots_[position & (Capacity - 1)];
        if (slot.sequence.load(std::memory_order_acquire) != position + 1)
            return nullptr;
        return &slot.value;
    }
    // Reader: done with what Next() gave; its slot goes back to the writers.
    void Pop() {
        const std::uint64_t position = taken_.load(std::memory_order_relaxed);
        slots_[position & (Capacity - 1)].sequence.store(position + Capacity,
                                                         std::memory_order_release);
        taken_.store(position + 1, std::memory_order_release);
    }

private:
    struct Slot {
        // i while slot i's write may come; i + 1 once written; i + Capacity once read, which
        // lets the write Capacity later in.
        std::atomic<std::uint64_t> sequence;
        T value;
    };

    std::unique_ptr<Slot[]> slots_;
    alignas(64) std::atomic<std::uint64_t> written_{0};
    alignas(64) std::atomic<std::uint64_t> taken_{0};
};

} // namespace quorvane
