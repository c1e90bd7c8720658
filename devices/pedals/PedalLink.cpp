#include "devices/pedals/PedalLink.h"

namespace quorvane {

std::uint64_t PedalLink::Send(PedalCommand command) {
    command.sequence = lastSent_ + 1;
    if (!commands_.Push(command))
        return 0;
    lastSent_ = command.sequence;
    commandBell_.Ring();
    return command.sequence;
}

bool PedalLink::AwaitDone(std::uint64_t sequence, std::chrono::nanoseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (done_.load(std::memory_order_acquire) >= sequence)
            return true;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero())
            return false;
        // Cleared before the look above would miss a ring in between; after it, a ring that
        // came meanwhile makes the wait return at once and the look comes again.
        doneBell_.Wait(left);
        doneBell_.Clear();
    }
}

void PedalLink::Done(std::uint64_t sequence) {
    done_.store(sequence, std::memory_order_release);
    doneBell_.Ring();
}

bool PedalLink::Tell(const PedalNews& news) {
    if (!news_.Push(news)) {
        newsLost_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    newsBell_.Ring();
    return true;
}

void PedalLink::Offer(std::unique_ptr<SnapshotExchange::Entry> next) {
    snapshots_.Offer(std::move(next));
    commandBell_.Ring();
}

void PedalLink::GiveBack(std::unique_ptr<SnapshotExchange::Entry> old) {
    snapshots_.Retire(std::move(old));
    newsBell_.Ring();
}

} // namespace quorvane
