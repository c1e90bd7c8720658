#pragma once

#include "core/AssignmentSnapshot.h"

#include <atomic>
#include <memory>

namespace quorvane {

// Hands the press rule's assignments from the GUI thread to the pedal thread whole, and the
// ones they replace back to be freed, without a lock and without the pedal thread allocating
// or freeing anything. The GUI thread makes and frees every snapshot; the pedal thread only
// swaps pointers.
class SnapshotExchange {
public:
    struct Entry {
        AssignmentSnapshot snapshot;
        SnapshotChange change = SnapshotChange::Edit;
        // While retired: the one retired before it.
        Entry* retired = nullptr;
    };

    SnapshotExchange() = default;
    // Frees what was offered and not taken, and what was retired and not freed; for when the
    // pedal thread has ended.
    ~SnapshotExchange();
    SnapshotExchange(const SnapshotExchange&) = delete;
    SnapshotExchange& operator=(const SnapshotExchange&) = delete;

    // GUI thread: `next` is to replace the pedal thread's snapshot. One offered before and not
    // taken yet is freed in its place; a new preset it told of stays told (toggles go off).
    void Offer(std::unique_ptr<Entry> next);
    // GUI thread: frees the snapshots the pedal thread has given back.
    void FreeRetired();

    // Pedal thread: the snapshot offered last, if one came since the last Take.
    std::unique_ptr<Entry> Take();
    // Pedal thread: gives a snapshot it no longer reads back, for the GUI thread to free.
    void Retire(std::unique_ptr<Entry> old);

private:
    std::atomic<Entry*> offered_{nullptr};
    std::atomic<Entry*> retired_{nullptr};
};

} // namespace quorvane
