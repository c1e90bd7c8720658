#include "devices/midi/jack/JackLife.h"

#include "core/CountText.h"
#include "devices/midi/MidiLog.h"

#include <algorithm>
#include <thread>

namespace quorvane {

namespace {
using Clock = JackLife::Clock;
// How often a watch under way looks at the client's xruns.
constexpr std::chrono::milliseconds kWatchPoll{50};
// How long a try waits for a dead client to become closable before it tries again later.
constexpr std::chrono::milliseconds kDeadClientWait{50};
// How often the counts of dropped messages are looked at while a client serves.
constexpr std::chrono::milliseconds kCountsPoll{500};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Waits until done() or the deadline: libjack's threads tell what they did only through atomics.
template <class Done> bool WaitUntil(Clock::time_point deadline, Done done) {
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

long long Ms(std::chrono::milliseconds bound) {
    return static_cast<long long>(bound.count());
}

std::string Messages(std::uint64_t count) {
    return CountText(count, "MIDI message", "MIDI messages");
}
} // namespace

JackLife::JackLife(std::shared_ptr<JackClient::Link> link, Hooks hooks, JackPeriodNeed need)
    : link_(std::move(link)), hooks_(std::move(hooks)), need_(std::move(need)) {}

JackLife::~JackLife() {
    if (IfUp() || std::holds_alternative<Gone>(life_))
        Release();
}

JackLife::State JackLife::Now() const {
    return static_cast<State>(life_.index());
}

void JackLife::Become(Life next) {
    life_ = std::move(next);
    hooks_.publish(Now());
}

// Moves the state's data out; until Become() names the next state, the life is Out to this
// thread alone (nothing is published).
template <class S> S JackLife::Take() {
    S taken = std::move(std::get<S>(life_));
    life_ = Out{};
    return taken;
}

JackLife::Up* JackLife::IfUp() {
    return std::get_if<Up>(&life_);
}

JackLife::Up* JackLife::StillUp() {
    Up* up = IfUp();
    if (up && up->client->Gone()) {
        ServerGone();
        return nullptr;
    }
    return up;
}

std::unique_ptr<JackClient> JackLife::OpenClient() {
    return JackClient::Open(link_, ++clients_, need_);
}

// ---- The transitions ------------------------------------------------------------------------

// Out -> Joining: a client is asked for.
void JackLife::StartJoin(Out) {
    Become(Joining{});
}

// Gone -> Joining: a try for a server that went away. libjack keeps state per process, so the
// dead client is closed first, and only once that is safe; until then the try waits.
bool JackLife::StartRejoinAfterGone(Gone& gone) {
    if (gone.dead) {
        const auto deadline = Clock::now() + kDeadClientWait;
        while (!gone.dead->Closable() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!gone.dead->Closable()) {
            qCInfo(MidiLog,
                   "the dead JACK client cannot be closed yet (libjack still tells it news "
                   "after %lld ms): the next try comes later",
                   Ms(kDeadClientWait));
            return false;
        }
        hooks_.list(nullptr);
        gone.dead->Close(std::chrono::milliseconds(0));
        gone.dead.reset();
    }
    Become(Joining{std::move(gone.route)});
    return true;
}

// Joining -> Up: the server answered.
void JackLife::Joined(std::unique_ptr<JackClient> client) {
    Joining joining = Take<Joining>();
    // What is left in the ring was for a client before this one, on a server that went away (or
    // for no route at all): it goes nowhere.
    if (HoldRing("a new client"))
        SetAside(Ring().Written(), nullptr);
    const bool restore = joining.route.has_value();
    // After a server's return, what is sent from now on waits until the route is in force.
    if (restore)
        Gate().HoldFrom(Ring().Written());
    Gate().Hand(client->Reader(), std::chrono::milliseconds(0));
    link_->serving.store(client->Reader());
    hooks_.list(client.get());
    // The period is told once the graph had time to take the need.
    countsAt_ = Clock::now() + kCountsPoll;
    Become(Up{std::move(client), std::move(joining.route)});
    if (restore) {
        Restore(std::get<Up>(life_), Destination::Connect);
        hooks_.lift();
    }
}

// Joining -> Out, or Gone while a device is chosen: no server answered.
void JackLife::JoinFailed() {
    Joining joining = Take<Joining>();
    if (joining.route)
        Become(Gone{nullptr, std::move(joining.route), Clock::now() + kRetryInterval});
    else
        Become(Out{});
}

// Up -> Gone: the server's end, whichever shutdown callback told it.
void JackLife::ServerGone() {
    Up up = Take<Up>();
    link_->serving.store(0);
    watch_ = JackWakeWatch{};
    watchAt_.reset();
    // What the client had not sent goes nowhere: its server is gone.
    if (HoldRing("the server's end"))
        SetAside(Ring().Written(), "the JACK server went away");
    if (up.route)
        qCInfo(MidiLog, "the MIDI device stays chosen: JACK is asked again every %lld ms",
               Ms(kRetryInterval));
    // Closed by the next try, once libjack's threads are done with it.
    Become(Gone{std::move(up.client), std::move(up.route), Clock::now() + kRetryInterval});
}

// Gone, with no device chosen any more: no more tries.
void JackLife::ForgetRoute(Gone& gone) {
    gone.route.reset();
}

// Up -> Rejoining: JackWakeWatch saw the sign that libjack cannot wake the clients after this
// one. The old client goes first: libjack keeps its wake-ups per process, and starts them afresh
// only once no client of the process is left. What it had not sent stays in the ring for the
// new one.
void JackLife::StartRejoin() {
    Up up = Take<Up>();
    if (!Gate().Hand(0, kGateBound))
        qCWarning(MidiLog,
                  "the old JACK client did not let go of its ring within %lld ms: what it "
                  "had not sent is kept for the new one",
                  Ms(kGateBound));
    // The new client is connected as this one is now, whatever news of it is still on its way.
    if (up.route)
        up.route->connections = up.client->Connections();
    // Held until the new client has the route in force.
    Gate().HoldFrom(Ring().Taken());
    hooks_.list(nullptr);
    Become(Rejoining{std::move(up.route)});
    up.client->Close(std::chrono::milliseconds(0));
}

// Rejoining -> Up.
void JackLife::Rejoined(std::unique_ptr<JackClient> client) {
    Rejoining rejoining = Take<Rejoining>();
    Gate().Hand(client->Reader(), kGateBound);
    link_->serving.store(client->Reader());
    hooks_.list(client.get());
    Become(Up{std::move(client), std::move(rejoining.route)});
    Restore(std::get<Up>(life_), Destination::AsItWas);
    hooks_.lift();
}

// Rejoining -> Gone: no server answered the new client; asked again while a device is chosen.
void JackLife::RejoinFailed() {
    Rejoining rejoining = Take<Rejoining>();
    link_->serving.store(0);
    const std::size_t kept = Ring().Written() - Ring().Taken();
    SetAside(Ring().Written(), nullptr);
    if (kept > 0)
        qCWarning(MidiLog, "no JACK server to send on: %s dropped", Messages(kept).c_str());
    hooks_.lift();
    Become(Gone{nullptr, std::move(rejoining.route), Clock::now() + kRetryInterval});
}

// Up -> Closing: the client goes, and its port with it.
void JackLife::StartClose() {
    Up up = Take<Up>();
    link_->serving.store(0);
    watch_ = JackWakeWatch{};
    watchAt_.reset();
    hooks_.list(nullptr);
    Become(Closing{});
    up.client->Close(kReleaseWait);
}

// Closing -> Out.
void JackLife::Closed() {
    Take<Closing>();
    // Nobody reads any more: what was taken for the client that went goes nowhere.
    if (HoldRing("the close"))
        SetAside(Ring().Written(), nullptr);
    Become(Out{});
}

// ---- Commands -------------------------------------------------------------------------------

bool JackLife::Join() {
    if (StillUp())
        return true;
    if (auto* gone = std::get_if<Gone>(&life_)) {
        if (!StartRejoinAfterGone(*gone))
            return false;
    } else if (std::holds_alternative<Out>(life_)) {
        StartJoin(Take<Out>());
    } else {
        return false;
    }
    if (std::unique_ptr<JackClient> client = OpenClient())
        Joined(std::move(client));
    else
        JoinFailed();
    return StillUp() != nullptr;
}

std::optional<std::string> JackLife::Route(const MidiOutBackend::PickDestination& pick,
                                           std::uint64_t from) {
    // A new choice replaces the device that waited for its server's return.
    if (auto* gone = std::get_if<Gone>(&life_))
        ForgetRoute(*gone);
    if (!Join()) {
        SetAside(from, nullptr);
        qCWarning(MidiLog, "no JACK server to open the MIDI device on");
        return std::nullopt;
    }
    Up* up = IfUp();
    const std::optional<std::string> destination = pick(up->client->MidiInputs());
    if (!destination) {
        Unroute(from);
        return std::nullopt;
    }
    Drain(*up, from);
    if (!(up = StillUp())) {
        Unroute(from);
        return std::nullopt;
    }
    // The route moves now: what was sent on the old connections is out, or set aside. Those made
    // for one device do not carry over to another.
    const std::uint64_t graphs = up->client->Graphs();
    std::vector<std::string> undone = up->client->Connections();
    up->client->DisconnectAll();
    if (!destination->empty() && !up->client->ConnectTo(*destination)) {
        Unroute(from);
        return std::nullopt;
    }
    std::erase(undone, *destination);
    up->route = JackRoute{*destination, {}, {}};
    AwaitRoute(*up, graphs,
               destination->empty() ? std::vector<std::string>{}
                                    : std::vector<std::string>{*destination},
               undone);
    return destination;
}

void JackLife::Unroute(std::uint64_t from) {
    if (Up* up = StillUp()) {
        Drain(*up, from);
        if (listening_) {
            // Kept to hear of the ports that come; nothing of the route of before stays.
            if (up->route) {
                up->client->DisconnectAll();
                up->route.reset();
            }
        } else {
            StartClose();
            Closed();
        }
    } else if (auto* gone = std::get_if<Gone>(&life_)) {
        ForgetRoute(*gone);
    }
    SetAside(from, nullptr);
}

void JackLife::Listen(bool on) {
    listening_ = on;
    if (on) {
        ListenJoin();
        return;
    }
    // A client that routes nothing was kept only to listen: it goes, and its port with it.
    if (Up* up = StillUp(); up && !up->route) {
        Drain(*up, Ring().Written());
        StartClose();
        Closed();
    }
}

void JackLife::Release() {
    // Nothing joins after the release.
    listening_ = false;
    if (Up* up = StillUp()) {
        Drain(*up, Ring().Written());
        StartClose();
        Closed();
    } else if (std::holds_alternative<Gone>(life_)) {
        Gone dead = Take<Gone>();
        hooks_.list(nullptr);
        if (dead.dead)
            dead.dead->Close(kReleaseWait);
        Become(Out{});
    }
}

// ---- The ring -------------------------------------------------------------------------------

bool JackLife::HoldRing(const char* why) {
    if (Gate().Hand(0, kGateBound))
        return true;
    qCWarning(MidiLog, "a JACK cycle did not let go of the ring within %lld ms (%s)",
              Ms(kGateBound), why);
    return false;
}

void JackLife::SetAside(std::uint64_t limit, const char* why) {
    // Only while nobody reads: a client that serves has the ring back afterwards.
    const Up* up = IfUp();
    const JackRingGate::Reader reader = up ? up->client->Reader() : 0;
    if (reader != 0 && !HoldRing("setting messages aside"))
        return;
    if (Gate().Holder() != 0)
        return;
    const JackMidiRing::Outcome outcome = Ring().Discard(limit);
    if (reader != 0)
        Gate().Hand(reader, std::chrono::milliseconds(0));
    if (why && outcome.setAside > 0) {
        std::string what = Messages(outcome.setAside) + " set aside";
        if (outcome.owed > 0)
            what += ", among them " + CountText(outcome.owed, "owed release", "owed releases");
        qCWarning(MidiLog, "%s: %s", what.c_str(), why);
    } else if (outcome.setAside > 0)
        qCInfo(MidiLog, "%s dropped: no route that stands was theirs",
               Messages(outcome.setAside).c_str());
}

void JackLife::Drain(Up& up, std::uint64_t from) {
    JackMidiRing& ring = Ring();
    // Nothing went out since the last drain, and nothing waits: the clients after this one have
    // had it all.
    if (ring.Taken() >= from && ring.Taken() == drained_)
        return;
    // Without a route what waits goes nowhere.
    if (!up.route) {
        SetAside(from, nullptr);
        drained_ = ring.Taken();
        return;
    }
    const JackClient& client = *up.client;
    const auto deadline = Clock::now() + kDrainBound;
    if (!WaitUntil(deadline, [&] { return ring.Taken() >= from || client.Gone(); })) {
        // The old connections stay until here; what they did not take goes to no other.
        qCWarning(MidiLog,
                  "a change of MIDI device: JACK did not take what was sent before it "
                  "within %lld ms",
                  Ms(kDrainBound));
        SetAside(from, "JACK did not take them before the change of device, and they go to no "
                       "other device");
        drained_ = ring.Taken();
        return;
    }
    // The cycle that took the last message ends, and the next one begins: by then the clients
    // after this one have read it.
    const std::uint64_t cycle = client.Cycles();
    if (!WaitUntil(deadline, [&] { return client.Cycles() >= cycle + 2 || client.Gone(); }))
        qCWarning(MidiLog,
                  "a change of MIDI device: JACK ran no cycle within %lld ms after the "
                  "last message before it",
                  Ms(kDrainBound));
    drained_ = ring.Taken();
}

void JackLife::AwaitRoute(Up& up, std::uint64_t graphsBefore, const std::vector<std::string>& made,
                          const std::vector<std::string>& undone) {
    if (made.empty() && undone.empty())
        return;
    // The connections just made and undone take effect with the server's next change of graph, a
    // cycle or more away (more when a cycle does not finish): until then the process thread holds
    // what it is given, which would otherwise go out on the graph of before, to nobody or to the
    // device of before. The hold ends two cycles after the graph in force shows the change (news
    // of an earlier graph, late, does not end it).
    const JackClient& client = *up.client;
    const auto shows = [&] {
        const std::vector<std::string> now = client.Connections();
        return std::all_of(made.begin(), made.end(),
                           [&](const std::string& port) { return Contains(now, port); }) &&
               std::none_of(undone.begin(), undone.end(),
                            [&](const std::string& port) { return Contains(now, port); });
    };
    const auto deadline = Clock::now() + kLongestRouteWait;
    bool inForce = WaitUntil(
        deadline, [&] { return client.Gone() || (client.Graphs() > graphsBefore && shows()); });
    if (inForce) {
        const std::uint64_t cycle = client.Cycles();
        inForce =
            WaitUntil(deadline, [&] { return client.Cycles() >= cycle + 2 || client.Gone(); });
    }
    if (!inForce)
        qCWarning(MidiLog,
                  "JACK did not show the port's new connections within %lld ms; what was "
                  "sent goes on",
                  Ms(kLongestRouteWait));
}

// ---- The route on a client that serves ------------------------------------------------------

bool JackLife::ConnectPending(Up& up) {
    std::vector<std::string> connected;
    const std::uint64_t graphs = up.client->Graphs();
    Gate().HoldFrom(Ring().Written());
    std::erase_if(up.route->pending, [&](const std::string& input) {
        if (!up.client->Has(input) || !up.client->ConnectTo(input))
            return false;
        connected.push_back(input);
        return true;
    });
    AwaitRoute(up, graphs, connected, {});
    hooks_.lift();
    return !connected.empty();
}

void JackLife::Restore(Up& up, Destination destination) {
    if (!up.route)
        return;
    std::vector<std::string> pending = up.route->connections;
    if (destination == Destination::AsItWas) {
        // And what the old client still waited for.
        for (const std::string& port : up.route->pending)
            if (!Contains(pending, port))
                pending.push_back(port);
    } else if (!up.route->destination.empty() && !Contains(pending, up.route->destination)) {
        pending.push_back(up.route->destination);
    }
    up.route->pending = std::move(pending);
    up.route->connections.clear();
    // The join to a server that came back is watched from here, whether or not anything is
    // there to connect yet (JackWakeWatch.h).
    Watch(up);
    ConnectPending(up);
}

void JackLife::OnRegistered(Up& up, const std::string& port) {
    // Only a port's return connects it again, not a connection the user took away.
    const auto waiting = std::find(up.route->pending.begin(), up.route->pending.end(), port);
    const bool wanted = waiting != up.route->pending.end();
    if (!wanted && port != up.route->destination)
        return;
    const std::uint64_t graphs = up.client->Graphs();
    Gate().HoldFrom(Ring().Written());
    if (up.client->ConnectTo(port)) {
        // A client that came back may have taken the number of one libjack still thinks is
        // there: the cycles right after the connection tell.
        Watch(up);
        AwaitRoute(up, graphs, {port}, {});
        if (wanted)
            up.route->pending.erase(waiting);
        if (port == up.route->destination)
            qCInfo(MidiLog, "%s is back and connected again", port.c_str());
    }
    hooks_.lift();
}

void JackLife::Watch(Up& up) {
    const auto now = Clock::now();
    watch_.Arm(now, up.client->Xruns());
    watchAt_ = now + kWatchPoll;
}

void JackLife::CheckWatch(Clock::time_point now) {
    Up* up = StillUp();
    if (!up) {
        watchAt_.reset();
        return;
    }
    switch (watch_.Check(now, up->client->Xruns())) {
    case JackWakeWatch::Verdict::Watching:
        watchAt_ = now + kWatchPoll;
        return;
    case JackWakeWatch::Verdict::Healthy:
        rejoinsInARow_ = 0;
        break;
    case JackWakeWatch::Verdict::Broken:
        watchAt_.reset();
        if (rejoinsInARow_ < kMostRejoinsInARow) {
            ++rejoinsInARow_;
            qCWarning(MidiLog, "the JACK client is made anew: the server reported a client not "
                               "finished right after it joined or connected");
            Rejoin();
        }
        return;
    case JackWakeWatch::Verdict::Idle:
        break;
    }
    watchAt_.reset();
}

void JackLife::Rejoin() {
    StartRejoin();
    if (std::unique_ptr<JackClient> client = OpenClient())
        Rejoined(std::move(client));
    else
        RejoinFailed();
}

void JackLife::Retry() {
    auto* gone = std::get_if<Gone>(&life_);
    if (!gone || !gone->route)
        return;
    if (Join()) {
        qCInfo(MidiLog, "JACK answers again: the MIDI device is back");
        return;
    }
    if ((gone = std::get_if<Gone>(&life_)))
        gone->retryAt = Clock::now() + kRetryInterval;
}

bool JackLife::ListenWantsJoin() const {
    if (!listening_)
        return false;
    const auto* gone = std::get_if<Gone>(&life_);
    return std::holds_alternative<Out>(life_) || (gone && !gone->route);
}

void JackLife::ListenJoin() {
    listenAt_ = Clock::now() + kRetryInterval;
    if (!ListenWantsJoin())
        return;
    // The ports already on the server count as come.
    if (Join())
        hooks_.destinations();
}

void JackLife::TellCounts() {
    const std::uint64_t expired = link_->expired.load(std::memory_order_relaxed);
    if (expired != toldExpired_) {
        qCWarning(MidiLog, "%s dropped: the wire was not reached within %lld ms of the pedal",
                  CountText(expired - toldExpired_, "press message", "press messages").c_str(),
                  Ms(JackMidiRing::kPressDeadline));
        toldExpired_ = expired;
    }
    const std::uint64_t refused = link_->refused.load(std::memory_order_relaxed);
    if (refused != toldRefused_) {
        qCWarning(MidiLog, "%s dropped: JACK had not taken the last %zu",
                  Messages(refused - toldRefused_).c_str(), JackMidiRing::kCapacity);
        toldRefused_ = refused;
    }
}

void JackLife::TellPeriod() {
    const Up* up = IfUp();
    const std::optional<JackPeriod> period = up ? up->client->Period() : std::nullopt;
    if (!period || (up->client->Reader() == periodOf_ && period->frames == toldPeriod_))
        return;
    // A need stated at another rate than the graph's is another time: the client is made anew
    // with it at the graph's rate, connected as it is.
    if (period->asked != 0 && period->rate != period->statedRate && period->rate != 0 &&
        rateRejoins_ < kMostRejoinsInARow) {
        ++rateRejoins_;
        need_.NoteRate(period->rate);
        qCInfo(MidiLog, "the JACK client is made anew, to state its need at the graph's rate");
        Rejoin();
        return;
    }
    periodOf_ = up->client->Reader();
    toldPeriod_ = period->frames;
    rateRejoins_ = 0;
    if (period->asked == 0 || period->asked == period->frames)
        qCInfo(MidiLog, "the JACK graph runs at a period of %u frames (%.1f ms at %u Hz)",
               period->frames, period->Ms(), period->rate);
    else
        qCInfo(MidiLog,
               "the JACK graph runs at a period of %u frames (%.1f ms at %u Hz), not the %u asked "
               "for: the server's bounds, or a JACK client that joined before and holds it",
               period->frames, period->Ms(), period->rate, period->asked);
}

// ---- News and time --------------------------------------------------------------------------

int JackLife::NewsDescriptor() const {
    const Up* up = std::get_if<Up>(&life_);
    return up ? up->client->WakeDescriptor() : -1;
}

void JackLife::OnNews() {
    Up* up = IfUp();
    if (!up)
        return;
    const JackClient::News news = up->client->TakeNews();
    if (news.gone) {
        ServerGone();
        return;
    }
    if (listening_ && (!news.registered.empty() || news.registrationsLost))
        hooks_.destinations();
    if (!up->route)
        return;
    if (news.connectionsChanged)
        up->route->connections = up->client->Connections();
    for (const std::string& port : news.registered)
        if ((up = StillUp()) && up->route)
            OnRegistered(*up, port);
    if (news.registrationsLost && (up = StillUp()) && up->route && ConnectPending(*up))
        Watch(*up);
}

void JackLife::OnTime(Clock::time_point now) {
    if (watchAt_ && now >= *watchAt_)
        CheckWatch(now);
    if (const auto* gone = std::get_if<Gone>(&life_); gone && gone->route && now >= gone->retryAt)
        Retry();
    if (ListenWantsJoin() && now >= listenAt_)
        ListenJoin();
    if (now >= countsAt_) {
        TellCounts();
        TellPeriod();
        countsAt_ = now + kCountsPoll;
    }
}

Clock::time_point JackLife::NextTime(Clock::time_point now) const {
    Clock::time_point next = now + std::chrono::hours(1);
    if (watchAt_)
        next = std::min(next, *watchAt_);
    if (const auto* gone = std::get_if<Gone>(&life_); gone && gone->route)
        next = std::min(next, gone->retryAt);
    if (std::holds_alternative<Up>(life_))
        next = std::min(next, countsAt_);
    if (ListenWantsJoin())
        next = std::min(next, listenAt_);
    return std::max(next, now);
}

std::optional<int> JackLife::ProcessPriority() const {
    const Up* up = std::get_if<Up>(&life_);
    return up ? up->client->ProcessPriority() : std::nullopt;
}

} // namespace quorvane
