#pragma once

#include "devices/pedals/Doorbell.h"
#include "devices/pedals/PedalNews.h"
#include "devices/pedals/SnapshotExchange.h"
#include "devices/pedals/SpscRing.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quorvane {

// All the GUI thread and the pedal thread share, and the only way either reaches the other:
// commands one way, news the other, each a lock-free ring with a doorbell; the acknowledgement
// of the commands handled; and the assignments' snapshots. Neither side waits for the other,
// takes a lock or allocates here, except the GUI thread when it chooses to wait (bounded) for a
// command to be done.
class PedalLink {
public:
    static constexpr std::size_t kCommandRoom = 64;
    static constexpr std::size_t kNewsRoom = 256;

    // GUI thread. Returns the command's sequence number; 0 when the ring was full and the
    // command was not sent.
    std::uint64_t Send(PedalCommand command);
    // GUI thread: waits until the command numbered `sequence` was handled, at most `bound`;
    // true when it was.
    bool AwaitDone(std::uint64_t sequence, std::chrono::nanoseconds bound);
    // GUI thread: the next news, if any; the news doorbell is to be cleared first.
    bool TakeNews(PedalNews& news) { return news_.Pop(news); }
    int NewsFd() const { return newsBell_.Fd(); }
    void ClearNews() { newsBell_.Clear(); }
    // News the pedal thread could not tell because the ring was full, since the last call.
    std::uint64_t TakeNewsLost() { return newsLost_.exchange(0, std::memory_order_relaxed); }

    // Pedal thread: readable when commands (or a snapshot) came.
    int CommandFd() const { return commandBell_.Fd(); }
    void ClearCommands() { commandBell_.Clear(); }
    bool TakeCommand(PedalCommand& command) { return commands_.Pop(command); }
    // Pedal thread: every command up to `sequence` has been handled.
    void Done(std::uint64_t sequence);
    // Pedal thread: false when the ring was full (counted for the GUI thread to tell).
    bool Tell(const PedalNews& news);

    // GUI thread: a new snapshot for the pedal thread, which the command doorbell wakes.
    void Offer(std::unique_ptr<SnapshotExchange::Entry> next);
    // Pedal thread: the snapshot it no longer reads, back to the GUI thread, whose news
    // doorbell it rings so that the snapshot is freed soon.
    void GiveBack(std::unique_ptr<SnapshotExchange::Entry> old);
    SnapshotExchange& Snapshots() { return snapshots_; }

private:
    SpscRing<PedalCommand, kCommandRoom> commands_;
    Doorbell commandBell_;
    std::uint64_t lastSent_ = 0; // GUI thread only
    std::atomic<std::uint64_t> done_{0};
    Doorbell doneBell_;
    SpscRing<PedalNews, kNewsRoom> news_;
    Doorbell newsBell_;
    std::atomic<std::uint64_t> newsLost_{0};
    SnapshotExchange snapshots_;
};

} // namespace quorvane
