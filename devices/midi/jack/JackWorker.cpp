/*
 * Carries out queued requests one at a time on a single thread. Post queues a command, starts the
 * thread with the first one and signals wake_; Run takes commands in order, Execute carries them
 * out on life_, and Finish publishes the outcome and signals told_. mutex_ guards the queue, the
 * state trail, routing_ and the two end flags, while listed_ guards only client_, so a listing
 * does not hold up the queue. The thread keeps a shared_ptr to the object, which must therefore be
 * owned by one before the first request.
 */
#include "devices/midi/jack/JackWorker.h"

#include "devices/midi/MidiLog.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quorvane {

namespace {
// Signals sent before a read add up in the eventfd and wake the reader once. A write refused
// because the counter is full loses nothing, since the descriptor is readable then anyway.
void Signal(int descriptor) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
}

// One read takes the whole count; with nothing signalled it returns at once, as the descriptor
// does not block.
void Empty(int descriptor) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor, &count, sizeof count);
}
} // namespace

JackWorker::JackWorker(JackPeriodNeed need)
    : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), told_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    life_ = std::make_unique<JackLife>(link_,
                                       JackLife::Hooks{
                                           [this](JackLife::State state) {
                                               // Stored before the signal, like the trail below, so
                                               // a GUI thread woken by told_ finds both up to date.
                                               state_.store(static_cast<int>(state));
                                               {
                                                   const std::lock_guard lock(mutex_);
                                                   // The trail of a GUI thread that does not
                                                   // look stays short.
                                                   if (states_.size() >= 256)
                                                       states_.erase(states_.begin());
                                                   states_.push_back(state);
                                               }
                                               Signal(told_);
                                           },
                                           [this](const JackClient* client) {
                                               // Waits while the GUI thread is inside a call on the
                                               // old client, since those calls hold listed_
                                               // throughout.
                                               const std::lock_guard lock(listed_);
                                               client_ = client;
                                           },
                                           [this] {
                                               const std::lock_guard lock(mutex_);
                                               LiftLocked();
                                           },
                                           [this] {
                                               destinationsNews_.store(true);
                                               Signal(told_);
                                           },
                                       },
                                       std::move(need));
}

JackWorker::~JackWorker() {
    // The life goes before the descriptors: its hooks write to told_, and after the close that
    // number could belong to another file.
    life_.reset();
    if (wake_ >= 0)
        close(wake_);
    if (told_ >= 0)
        close(told_);
}

void JackWorker::Wake() const {
    Signal(wake_);
}

std::shared_ptr<JackWorker::Request> JackWorker::Post(Command command, Clock::time_point deadline) {
    auto request = std::make_shared<Request>();
    request->deadline = deadline;
    command.request = request;
    {
        // The ring position, the hold and the queueing share one lock. Otherwise the worker could
        // run LiftLocked between hold and queueing, see no route waiting and open the gate to
        // messages meant for the new one.
        const std::lock_guard lock(mutex_);
        request->id = ++requests_;
        if (command.kind == Command::Kind::Route) {
            // From here on the senders' messages wait for the new route.
            command.from = link_->ring.Written();
            link_->gate.HoldFrom(command.from);
        }
        commands_.push_back(std::move(command));
    }
    if (!started_) {
        started_ = true;
        try {
            // The captured pointer keeps the object alive for a thread that Stop has detached.
            thread_ = std::thread([self = shared_from_this()] { self->Run(); });
        } catch (const std::system_error& e) {
            qCWarning(MidiLog, "no thread for the JACK output: %s", e.what());
            // With no thread to run them, the queued requests become Done with their defaults, no
            // destination and not serving, so a waiter sees a failure without sitting out its
            // deadline.
            const std::lock_guard lock(mutex_);
            for (Command& c : commands_)
                c.request->state.store(Request::Done);
            commands_.clear();
            ended_ = true;
        }
    }
    Wake();
    return request;
}

std::shared_ptr<JackWorker::Request> JackWorker::Join(Clock::time_point deadline) {
    return Post({Command::Kind::Join, {}, 0, {}}, deadline);
}

std::shared_ptr<JackWorker::Request> JackWorker::Route(MidiOutBackend::PickDestination pick,
                                                       Clock::time_point deadline) {
    return Post({Command::Kind::Route, std::move(pick), 0, {}}, deadline);
}

std::shared_ptr<JackWorker::Request> JackWorker::Release(Clock::time_point deadline) {
    return Post({Command::Kind::Release, {}, 0, {}}, deadline);
}

void JackWorker::Listen(bool on) {
    Command command{Command::Kind::Listen, {}, 0, {}};
    command.listen = on;
    Post(std::move(command), Clock::now());
}

// The state is looked at once more when time runs out, so a request finished at the last moment
// still counts. A false result does not cancel anything: the request stays queued or running until
// GiveUp.
bool JackWorker::Wait(const Request& request, Clock::time_point until) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, until, [&] { return request.IsDone(); });
}

void JackWorker::DrainTold() {
    Empty(told_);
}

std::vector<JackLife::State> JackWorker::TakeStates() {
    const std::lock_guard lock(mutex_);
    return std::exchange(states_, {});
}

bool JackWorker::Stop(std::chrono::milliseconds bound) {
    if (!started_)
        return true;
    // The worker looks at quit_ only when the queue is empty, so commands queued earlier still
    // run.
    std::unique_lock lock(mutex_);
    quit_ = true;
    Wake();
    const bool ended = changed_.wait_for(lock, bound, [this] { return ended_; });
    lock.unlock();
    // Not joinable when the thread could not be started. Otherwise it must be joined or detached
    // here, because destroying a joinable std::thread ends the program.
    if (thread_.joinable()) {
        if (ended)
            thread_.join();
        else
            thread_.detach();
    }
    return ended;
}

bool JackWorker::Send(std::span<const std::uint8_t> message, MessageTime when, MessageRole role) {
    if (!Serving())
        return false;
    // Only a message the ring turns down is counted as refused; one sent while no client serves is
    // not.
    if (link_->ring.Push(message, when, role, Clock::now()))
        return true;
    link_->refused.fetch_add(1, std::memory_order_relaxed);
    return false;
}

std::vector<std::string> JackWorker::Destinations() const {
    const std::lock_guard lock(listed_);
    return client_ ? client_->MidiInputs() : std::vector<std::string>{};
}

std::optional<int> JackWorker::ProcessPriority() const {
    const std::lock_guard lock(listed_);
    return client_ ? client_->ProcessPriority() : std::nullopt;
}

std::optional<JackPeriod> JackWorker::Period() const {
    const std::lock_guard lock(listed_);
    return client_ ? client_->Period() : std::nullopt;
}

// The hold moves to the lowest start among the route under way and those queued. With one under
// way from 40 and others queued from 55 and 70 it is 40; once the first is over it is 55, so 40 to
// 54 can go out while the rest wait.
void JackWorker::LiftLocked() {
    std::uint64_t next = JackRingGate::kNoLimit;
    if (routing_)
        next = *routing_;
    for (const Command& c : commands_)
        if (c.kind == Command::Kind::Route)
            next = std::min(next, c.from);
    link_->gate.Lift(next);
}

// Exactly one of Claim and GiveUp can move a request out of Pending. The outcome must be written
// before this call, as a GUI thread whose GiveUp fails reads it straight away.
bool JackWorker::Claim(Request& request) {
    int pending = Request::Pending;
    return request.state.compare_exchange_strong(pending, Request::Claimed,
                                                 std::memory_order_acq_rel);
}

void JackWorker::Finish(Request& request) {
    request.state.store(Request::Done, std::memory_order_release);
    // Through the lock, so that a waiter is either past its look at the state or in its wait.
    { const std::lock_guard lock(mutex_); }
    changed_.notify_all();
    Signal(told_);
}

// Only a route is skipped when it was given up early; the other kinds run regardless, and just
// their outcome is dropped.
void JackWorker::Execute(Command& command) {
    Request& request = *command.request;
    switch (command.kind) {
    case Command::Kind::Join:
        request.serving = life_->Join();
        if (Claim(request))
            Finish(request);
        break;
    case Command::Kind::Route: {
        bool settled = false;
        // Given up before it began: the GUI thread told the user it failed, so nothing opens.
        if (request.state.load() == Request::GivenUp) {
            life_->Unroute(command.from);
        } else {
            request.destination = life_->Route(command.pick, command.from);
            settled = Claim(request);
            // Given up while it ran: undone, before what was sent for it can go out.
            if (!settled && request.destination)
                life_->Unroute(command.from);
        }
        {
            // routing_ is cleared first, or this route's own start would still count in the
            // minimum and keep its messages held.
            const std::lock_guard lock(mutex_);
            routing_.reset();
            LiftLocked();
        }
        // Done once the hold is lifted: what is sent after the outcome goes out at once.
        if (settled)
            Finish(request);
        break;
    }
    case Command::Kind::Release:
        life_->Release();
        if (Claim(request))
            Finish(request);
        break;
    case Command::Kind::Listen:
        life_->Listen(command.listen);
        if (Claim(request))
            Finish(request);
        break;
    }
}

void JackWorker::Run() {
    // Named from its first call on, so a trail or a profile tells the output's work from the GUI
    // thread's and the pedals' (the threads libjack starts from here take the name too).
    pthread_setname_np(pthread_self(), "jack-worker");
    TellLibraryMessagesOnThisThread();
    for (;;) {
        std::optional<Command> command;
        {
            // Taking a route off the queue and noting its start happen under one lock, so
            // LiftLocked finds it in one place or the other.
            const std::lock_guard lock(mutex_);
            if (!commands_.empty()) {
                command = std::move(commands_.front());
                commands_.pop_front();
                if (command->kind == Command::Kind::Route)
                    routing_ = command->from;
            } else if (quit_) {
                break;
            }
        }
        if (command) {
            Execute(*command);
            continue;
        }
        // The cast cuts off fractions, so one millisecond is added to avoid waking just before the
        // due time: 2.7 ms becomes 2, and poll waits 3. The wait is capped at a minute.
        const auto now = Clock::now();
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(life_->NextTime(now) - now);
        pollfd fds[2] = {{wake_, POLLIN, 0}, {life_->NewsDescriptor(), POLLIN, 0}};
        const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1,
                               static_cast<int>(std::min<long long>(wait.count() + 1, 60000)));
        // Emptied before the queue is looked at again: a command posted earlier is found on the
        // next pass, and one posted later makes wake_ readable anew.
        if (ready > 0 && (fds[0].revents & POLLIN))
            Empty(wake_);
        if (ready > 0 && fds[1].fd >= 0 && fds[1].revents)
            life_->OnNews();
        life_->OnTime(Clock::now());
    }
    {
        const std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

} // namespace quorvane
