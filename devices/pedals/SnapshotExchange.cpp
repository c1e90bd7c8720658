#include "devices/pedals/SnapshotExchange.h"

#include <utility>

namespace quorvane {

namespace {
void FreeChain(SnapshotExchange::Entry* entry) {
    while (entry != nullptr)
        delete std::exchange(entry, entry->retired);
}
} // namespace

SnapshotExchange::~SnapshotExchange() {
    delete offered_.exchange(nullptr);
    FreeChain(retired_.exchange(nullptr));
}

void SnapshotExchange::Offer(std::unique_ptr<Entry> next) {
    // Taken back whole or not at all: the pedal thread either took it already or never will.
    if (std::unique_ptr<Entry> untaken{offered_.exchange(nullptr, std::memory_order_acquire)})
        if (untaken->change == SnapshotChange::NewPreset)
            next->change = SnapshotChange::NewPreset;
    next->retired = nullptr;
    offered_.store(next.release(), std::memory_order_release);
}

void SnapshotExchange::FreeRetired() {
    FreeChain(retired_.exchange(nullptr, std::memory_order_acquire));
}

std::unique_ptr<SnapshotExchange::Entry> SnapshotExchange::Take() {
    return std::unique_ptr<Entry>(offered_.exchange(nullptr, std::memory_order_acquire));
}

void SnapshotExchange::Retire(std::unique_ptr<Entry> old) {
    if (!old)
        return;
    Entry* entry = old.release();
    entry->retired = retired_.load(std::memory_order_relaxed);
    // Only this thread pushes and the GUI thread only takes the whole chain: no ABA.
    while (!retired_.compare_exchange_weak(entry->retired, entry, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
}

} // namespace quorvane
