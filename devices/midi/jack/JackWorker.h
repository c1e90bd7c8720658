#pragma once

#include "devices/midi/MidiOutBackend.h"
#include "devices/midi/jack/JackClient.h"
#include "devices/midi/jack/JackLife.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {

// The JACK output's worker: a thread of the output's own that runs JackLife, and so makes every
// libjack call that can wait on the server (open, activate, connect, disconnect, drain, close),
// one after the other: no open starts while a close is still under way (jackd2's libjack takes
// one process-wide lock in both). The GUI thread hands it requests and reads their outcomes; it
// waits on one only where it says so, and never past the request's deadline. The thread starts
// with the first request (none runs while the start-up may still fork), and once abandoned it
// ends by itself, whenever libjack lets it.
class JackWorker : public std::enable_shared_from_this<JackWorker> {
public:
    using Clock = std::chrono::steady_clock;

    // One request and its outcome. The worker claims it (its outcome is then fixed), finishes
    // what the outcome needs (a route's hold lifted) and marks it Done; the GUI thread may give
    // it up before the claim, once its deadline has passed, and then its late outcome counts for
    // nothing.
    struct Request {
        enum State : int { Pending, Claimed, Done, GivenUp };
        std::uint64_t id = 0;
        Clock::time_point deadline;
        std::atomic<int> state{Pending};
        // Once Done: the route's destination (a route), whether a client serves (a join).
        std::optional<std::string> destination;
        bool serving = false;

        // The GUI thread: true when it gave the request up, false when the worker had claimed it
        // (its outcome is there to read).
        bool GiveUp() {
            int pending = Pending;
            return state.compare_exchange_strong(pending, GivenUp, std::memory_order_acq_rel);
        }
        bool IsDone() const { return state.load(std::memory_order_acquire) == Done; }
    };

    JackWorker();
    ~JackWorker();
    JackWorker(const JackWorker&) = delete;
    JackWorker& operator=(const JackWorker&) = delete;

    // GUI thread. A client that serves; a change of route (held from the ring's position now, see
    // JackLife::Route); the shut-down's release.
    std::shared_ptr<Request> Join(Clock::time_point deadline);
    std::shared_ptr<Request> Route(MidiOutBackend::PickDestination pick,
                                   Clock::time_point deadline);
    std::shared_ptr<Request> Release(Clock::time_point deadline);
    // Waits until the request is done or `until`: true when done.
    bool Wait(const Request& request, Clock::time_point until);
    // Readable when a request is done or the state changed; DrainTold() empties it.
    int ToldDescriptor() const { return told_; }
    void DrainTold();
    // The states the life went through since the last call, in order.
    std::vector<JackLife::State> TakeStates();
    // Ends the thread once the requests before are done: true when it has ended within `bound`
    // (then it is joined), false when it is still inside libjack (then it is left to end by
    // itself, keeping what it uses).
    bool Stop(std::chrono::milliseconds bound);
    bool Started() const { return started_; }

    // Any thread.
    JackLife::State State() const { return static_cast<JackLife::State>(state_.load()); }
    bool Serving() const { return link_->serving.load(std::memory_order_acquire) != 0; }
    bool Send(std::span<const std::uint8_t> message, MessageTime when, MessageRole role);

    // GUI thread, on the client the worker keeps meanwhile: neither waits on the server.
    std::vector<std::string> Destinations() const;
    std::optional<int> ProcessPriority() const;

private:
    struct Command {
        enum class Kind { Join, Route, Release } kind;
        MidiOutBackend::PickDestination pick;
        std::uint64_t from = 0; // a route's: where the ring stood when it was handed over
        std::shared_ptr<Request> request;
    };

    std::shared_ptr<Request> Post(Command command, Clock::time_point deadline);
    void Run();
    void Execute(Command& command);
    // Claims the request's outcome: false when it was given up first.
    bool Claim(Request& request);
    // Marks a claimed request done and tells the GUI thread, and a waiter.
    void Finish(Request& request);
    // The route hold as far as the routes handed over allow; with mutex_ held.
    void LiftLocked();
    void Wake() const;

    std::shared_ptr<JackClient::Link> link_ = std::make_shared<JackClient::Link>();
    std::unique_ptr<JackLife> life_;
    std::atomic<int> state_{static_cast<int>(JackLife::State::Out)};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Command> commands_;
    std::optional<std::uint64_t> routing_; // the from of the route under way
    std::vector<JackLife::State> states_;  // published, not yet taken
    std::uint64_t requests_ = 0;
    bool quit_ = false;
    bool ended_ = false;

    // The client the GUI thread may list on.
    mutable std::mutex listed_;
    const JackClient* client_ = nullptr;

    int wake_ = -1; // eventfd: a request or the stop for the thread
    int told_ = -1; // eventfd: an outcome for the GUI thread
    bool started_ = false;
    std::thread thread_;
};

} // namespace quorvane
