/*
 * Hands the GUI thread's requests to the worker and brings their outcomes back to the callers.
 * Each route waits in pending_ with its callback, which runs once: from OnTold when the worker is
 * done, or from GiveUp when time runs out or the output is released. The first use may block on
 * the join, and released_ turns away new work from then on. The members have no lock, so all but
 * sending and the state queries belong to one thread.
 */
#include "devices/midi/jack/MidiOutJack.h"

#include "devices/midi/MidiLog.h"

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

namespace quorvane {

namespace {
using Clock = std::chrono::steady_clock;

long long Ms(std::chrono::milliseconds bound) {
    return static_cast<long long>(bound.count());
}
} // namespace

MidiOutJack::MidiOutJack() : worker_(std::make_shared<JackWorker>()) {
    RouteMidiLibraryMessages();
    told_ = std::make_unique<QSocketNotifier>(worker_->ToldDescriptor(), QSocketNotifier::Read);
    connect(told_.get(), &QSocketNotifier::activated, this, &MidiOutJack::OnTold);
}

MidiOutJack::~MidiOutJack() {
    Release();
    // The notifier goes while the worker still holds the descriptor it watches.
    told_.reset();
    // After a release that ended, the worker ends at once; one still inside libjack is left to
    // end by itself.
    worker_->Stop(leftBehind_ ? std::chrono::milliseconds(0) : kReleaseBound);
}

void MidiOutJack::JoinEarly() {
    if (!join_ && firstUse_ && !released_)
        join_ = worker_->Join(Clock::now() + kJoinBound);
}

bool MidiOutJack::Connect() {
    if (firstUse_ && !released_) {
        firstUse_ = false;
        if (!join_)
            join_ = worker_->Join(Clock::now() + kJoinBound);
        // The bound runs from when the join was asked for. After an early join, a first use 1500
        // ms later waits 500 ms at most, and one after 2500 ms does not wait. A missed join is not
        // given up, so a client may still come to serve later.
        if (!worker_->Wait(*join_, join_->deadline)) {
            joinMissed_ = true;
            qCWarning(MidiLog,
                      "JACK did not answer within %lld ms: no JACK server for this start; "
                      "the next change of device tries again",
                      Ms(kJoinBound));
        }
        join_.reset();
    }
    return Serving();
}

std::vector<std::string> MidiOutJack::Destinations() {
    if (released_)
        return {};
    Connect();
    return worker_->Destinations();
}

void MidiOutJack::Route(PickDestination pick, RouteDone done) {
    if (released_) {
        done(std::nullopt);
        return;
    }
    // A change that needs no list (the own port) is the first use as much as a list is.
    firstUse_ = false;
    // Drops only this reference; a join still queued runs ahead of the route.
    join_.reset();
    std::shared_ptr<JackWorker::Request> request =
        worker_->Route(std::move(pick), Clock::now() + kRouteBound);
    const std::uint64_t id = request->id;
    pending_.push_back({std::move(request), std::move(done)});
    // The timer carries the id, so when the route has been settled by then, GiveUp finds nothing
    // and returns.
    QTimer::singleShot(kRouteBound, this, [this, id] { GiveUp(id); });
}

void MidiOutJack::GiveUp(std::uint64_t id) {
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [id](const Pending& p) { return p.request->id == id; });
    if (it == pending_.end())
        return;
    // Taken out of the list before its callback runs, since the callback may call Route and change
    // pending_.
    Pending pending = std::move(*it);
    pending_.erase(it);
    // Fails once the worker has claimed the request; the destination is then fixed and can be read
    // even before Done.
    if (pending.request->GiveUp()) {
        qCWarning(MidiLog,
                  "a change of MIDI device: JACK did not answer within %lld ms, so the "
                  "device counts as not opened",
                  Ms(kRouteBound));
        pending.done(std::nullopt);
        return;
    }
    // The worker had its outcome already.
    pending.done(pending.request->destination);
}

void MidiOutJack::OnTold() {
    // Drained before looking, so an outcome that arrives during the look makes the descriptor
    // readable again.
    worker_->DrainTold();
    for (const State state : worker_->TakeStates())
        emit ClientStateChanged(state);
    // A done may hand over another change: the list is looked at afresh each time.
    for (;;) {
        const auto it = std::find_if(pending_.begin(), pending_.end(),
                                     [](const Pending& p) { return p.request->IsDone(); });
        if (it == pending_.end())
            return;
        Pending pending = std::move(*it);
        pending_.erase(it);
        pending.done(pending.request->destination);
    }
}

void MidiOutJack::AwaitRoutes() {
    // Each pass settles the oldest route, either by giving it up or through OnTold, which also
    // delivers the states that came meanwhile.
    while (!pending_.empty()) {
        const JackWorker::Request& request = *pending_.front().request;
        // The early join did not answer in time and still waits: no server for this start.
        const bool noServer = joinMissed_ && ClientState() == State::Joining;
        if (noServer || !worker_->Wait(request, request.deadline))
            GiveUp(request.id);
        OnTold();
    }
}

bool MidiOutJack::Send(std::span<const std::uint8_t> message, MessageTime when, MessageRole role) {
    return worker_->Send(message, when, role);
}

bool MidiOutJack::Serving() const {
    return worker_->Serving();
}

MidiOutJack::State MidiOutJack::ClientState() const {
    return worker_->State();
}

std::optional<int> MidiOutJack::RealtimePriority() const {
    return worker_->ProcessPriority();
}

void MidiOutJack::Release() {
    if (released_)
        return;
    // Set before the callbacks below run, so a change one of them asks for fails at once and the
    // loop comes to an end.
    released_ = true;
    // Changes still under way count as failed: nothing opens any more.
    while (!pending_.empty())
        GiveUp(pending_.front().request->id);
    // Without this, asking for the release would start the thread just to close nothing.
    if (!worker_->Started())
        return;
    const auto request = worker_->Release(Clock::now() + kReleaseBound);
    if (!worker_->Wait(*request, request->deadline)) {
        leftBehind_ = true;
        qCWarning(MidiLog, "the JACK client did not close within %lld ms; libjack is left to it",
                  Ms(kReleaseBound));
    }
}

MidiOutChooser::Candidate JackCandidate() {
    auto output = std::make_unique<MidiOutJack>();
    MidiOutJack* jack = output.get();
    // The plain pointer is good only as long as the candidate's output lives; moving the
    // unique_ptr leaves the object where it is.
    return {std::move(output), [jack] { return jack->Connect(); }};
}

} // namespace quorvane
