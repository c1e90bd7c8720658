#include "devices/midi/jack/MidiOutJack.h"

#include "devices/midi/MidiLog.h"
#include "devices/midi/jack/JackClient.h"
#include "devices/midi/jack/JackMidiRing.h"

#include <QSocketNotifier>
#include <algorithm>

namespace quorvane {

namespace {
using Clock = std::chrono::steady_clock;
// How often a watch under way looks at the client's xruns.
constexpr std::chrono::milliseconds kWatchPoll{50};
// How long a use waits for a dead client to become closable before it tries again later.
constexpr std::chrono::milliseconds kDeadClientWait{50};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}
} // namespace

MidiOutJack::MidiOutJack() {
    RouteMidiLibraryMessages();
    retry_.setInterval(kRetryInterval);
    connect(&retry_, &QTimer::timeout, this, &MidiOutJack::Retry);
    watchTimer_.setInterval(kWatchPoll);
    connect(&watchTimer_, &QTimer::timeout, this, &MidiOutJack::CheckWatch);
}

MidiOutJack::~MidiOutJack() {
    Release();
}

void MidiOutJack::JoinEarly() {
    if (state_ != State::Out || released_)
        return;
    state_ = State::Joining;
    // Touches nothing of this object but earlyClient_, which nothing reads before the join.
    early_ = std::thread([this] {
        TellLibraryMessagesOnThisThread();
        earlyClient_ = JackClient::Open();
    });
}

bool MidiOutJack::Join() {
    if (released_)
        return false;
    if (early_.joinable()) {
        // The first use takes the early join's outcome, a failure too: it is only just over.
        early_.join();
        state_ = State::Out;
        if (!earlyClient_)
            return false;
        Take(std::move(earlyClient_));
        return state_ == State::Up;
    }
    if (Up())
        return true;
    if (state_ == State::Gone) {
        // libjack keeps state per process, so a dead client is closed before a new one opens,
        // and only once that is safe (JackQuirks.h: closing); until then the next try waits.
        const auto deadline = Clock::now() + kDeadClientWait;
        while (!client_->Closable() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!client_->Closable())
            return false;
        Drop(std::chrono::milliseconds(0));
    }
    std::unique_ptr<JackClient> client = JackClient::Open();
    if (!client)
        return false;
    Take(std::move(client));
    return state_ == State::Up;
}

bool MidiOutJack::Up() {
    // The server's end may not have reached this thread's event loop yet.
    if (state_ == State::Up && client_->Gone())
        OnServerGone();
    return state_ == State::Up;
}

void MidiOutJack::Take(std::unique_ptr<JackClient> client) {
    client_ = std::move(client);
    ++clients_;
    news_ = std::make_unique<QSocketNotifier>(client_->WakeDescriptor(), QSocketNotifier::Read);
    connect(news_.get(), &QSocketNotifier::activated, this, &MidiOutJack::OnNews);
    state_ = client_->Gone() ? State::Gone : State::Up;
}

void MidiOutJack::Drop(std::chrono::milliseconds wait) {
    watchTimer_.stop();
    // The notifier goes before its descriptor.
    news_.reset();
    if (client_)
        client_->Close(wait);
    client_.reset();
    state_ = State::Out;
}

std::vector<std::string> MidiOutJack::PortNames() {
    if (!Join())
        return {};
    // The other clients' MIDI inputs, full names in JACK's order: the order the device numbers
    // in settings files count in.
    return client_->MidiInputs();
}

bool MidiOutJack::Fail() {
    if (early_.joinable())
        Join();
    open_ = false;
    route_.reset();
    retry_.stop();
    // A dead client is left to the next use, which closes it once it may.
    if (Up()) {
        client_->Drain();
        Drop(std::chrono::milliseconds(0));
    }
    return false;
}

bool MidiOutJack::Open(int index) {
    Close();
    if (released_)
        return false;
    if (index < -1) {
        qCWarning(MidiLog, "no MIDI device has the number %d", index);
        return Fail();
    }
    if (!Join()) {
        qCWarning(MidiLog, "MIDI device %d: no JACK server to open it on", index);
        return false;
    }
    std::string destination;
    if (index >= 0) {
        const std::vector<std::string> names = client_->MidiInputs();
        if (static_cast<std::size_t>(index) >= names.size()) {
            qCWarning(MidiLog, "MIDI device %d is not there: JACK lists %zu MIDI inputs", index,
                      names.size());
            return Fail();
        }
        destination = names[static_cast<std::size_t>(index)];
    }
    // The same device naming the same destination keeps the port as it stands, and so what
    // other programs connected to it (a device box re-opens -1 on every keystroke). A change
    // undoes the port's connections, once what was sent on them is out: those made for one
    // device do not carry over to another.
    const bool keep = route_ && route_->client == clients_ && route_->index == index &&
                      route_->destination == destination;
    std::vector<std::string> undone;
    if (!keep) {
        client_->Drain();
        undone = client_->Connections();
        client_->DisconnectAll();
        route_ = Route{index, destination, clients_, {}, {}};
    }
    if (!destination.empty() && !client_->ConnectTo(destination))
        return Fail();
    if (!keep) {
        std::erase(undone, destination);
        client_->AwaitRoute(destination.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{destination},
                            std::move(undone));
    }
    open_ = true;
    return true;
}

void MidiOutJack::Send(std::span<const std::uint8_t> message, MessageTime when) {
    if (state_ == State::Up)
        client_->Send(message, when);
}

void MidiOutJack::Close() {
    // The port stays, connections and all, for a re-open of the same device (see Open), and
    // what was sent still goes out.
    open_ = false;
    retry_.stop();
}

bool MidiOutJack::Sending() const {
    // The client's own word is the quickest: its server's end reaches this thread later.
    return open_ && state_ == State::Up && !client_->Gone();
}

void MidiOutJack::Release() {
    if (released_)
        return;
    if (early_.joinable())
        Join();
    released_ = true;
    open_ = false;
    retry_.stop();
    // What was handed over reaches the wire before the client goes.
    if (Up())
        client_->Drain();
    Drop(kReleaseWait);
    route_.reset();
}

void MidiOutJack::OnNews() {
    if (!client_)
        return;
    const JackClient::News news = client_->TakeNews();
    if (news.gone) {
        if (state_ == State::Up)
            OnServerGone();
        return;
    }
    if (state_ != State::Up || !route_ || route_->client != clients_)
        return;
    if (news.connectionsChanged)
        route_->connections = client_->Connections();
    if (!open_)
        return;
    for (const std::string& port : news.registered)
        OnRegistered(port);
    if (news.registrationsLost && ConnectPending())
        Watch();
}

void MidiOutJack::OnServerGone() {
    state_ = State::Gone;
    watchTimer_.stop();
    // Closed by the next try, once libjack's threads are done with it (JackQuirks.h: closing).
    if (open_) {
        qCInfo(MidiLog, "MIDI device %d stays chosen: JACK is asked again every %lld ms",
               route_ ? route_->index : -1, static_cast<long long>(kRetryInterval.count()));
        retry_.start();
    }
}

void MidiOutJack::Retry() {
    if (!open_ || released_) {
        retry_.stop();
        return;
    }
    if (!Join())
        return;
    retry_.stop();
    qCInfo(MidiLog, "JACK answers again: MIDI device %d is back", route_ ? route_->index : -1);
    Restore(Destination::Connect);
}

void MidiOutJack::Restore(Destination destination) {
    if (!route_)
        return;
    route_->client = clients_;
    std::vector<std::string> pending = route_->connections;
    if (destination == Destination::AsItWas) {
        // And what the old client still waited for.
        for (const std::string& port : route_->pending)
            if (!Contains(pending, port))
                pending.push_back(port);
    } else if (!route_->destination.empty() && !Contains(pending, route_->destination)) {
        pending.push_back(route_->destination);
    }
    route_->pending = std::move(pending);
    route_->connections.clear();
    ConnectPending();
    // The join to a server that came back is watched, whether or not anything was there to
    // connect yet (JackWakeWatch.h).
    Watch();
}

bool MidiOutJack::ConnectPending() {
    std::vector<std::string> connected;
    std::erase_if(route_->pending, [&](const std::string& input) {
        if (!client_->Has(input) || !client_->ConnectTo(input))
            return false;
        connected.push_back(input);
        return true;
    });
    const bool any = !connected.empty();
    client_->AwaitRoute(std::move(connected));
    return any;
}

void MidiOutJack::OnRegistered(const std::string& port) {
    // Only a port's return connects it again, not a connection the user took away.
    const auto waiting = std::find(route_->pending.begin(), route_->pending.end(), port);
    const bool wanted = waiting != route_->pending.end();
    if (!wanted && port != route_->destination)
        return;
    if (!client_->ConnectTo(port))
        return;
    client_->AwaitRoute({port});
    if (wanted)
        route_->pending.erase(waiting);
    if (port == route_->destination)
        qCInfo(MidiLog, "%s is back and connected again", port.c_str());
    // A client that came back may have taken the number of one libjack still thinks is there.
    Watch();
}

void MidiOutJack::Watch() {
    watch_.Arm(Clock::now(), client_->Xruns());
    watchTimer_.start();
}

void MidiOutJack::CheckWatch() {
    if (state_ != State::Up) {
        watchTimer_.stop();
        return;
    }
    switch (watch_.Check(Clock::now(), client_->Xruns())) {
    case JackWakeWatch::Verdict::Watching:
        return;
    case JackWakeWatch::Verdict::Sound:
        rejoinsInARow_ = 0;
        break;
    case JackWakeWatch::Verdict::Broken:
        watchTimer_.stop();
        Rejoin();
        return;
    case JackWakeWatch::Verdict::Idle:
        break;
    }
    watchTimer_.stop();
}

void MidiOutJack::Rejoin() {
    if (rejoinsInARow_ >= kMostRejoinsInARow || !Up())
        return;
    ++rejoinsInARow_;
    qCWarning(MidiLog, "the JACK client is made anew: the server reported a client not finished "
                       "right after it joined or connected");
    state_ = State::Rejoining;
    // What the old client had not sent goes to the new one. The old one goes first: libjack keeps
    // its wake-ups per process, and starts them afresh only once no client of the process is left.
    JackMidiRing unsent;
    const std::size_t kept = client_->Hold() ? client_->MoveUnsentTo(unsent) : 0;
    // The new client is connected as this one is now, whatever news of it is still on its way.
    if (route_ && route_->client == clients_)
        route_->connections = client_->Connections();
    Drop(std::chrono::milliseconds(0));
    if (!Join()) {
        if (kept > 0)
            qCWarning(MidiLog, "%zu MIDI messages were dropped: no JACK server to send them on",
                      kept);
        // As after the server's end: asked again while the device is open.
        if (open_)
            retry_.start();
        return;
    }
    Restore(Destination::AsItWas);
    client_->TakeUnsent(unsent);
}

MidiOutChooser::Candidate JackCandidate() {
    auto output = std::make_unique<MidiOutJack>();
    MidiOutJack* jack = output.get();
    return {std::move(output), [jack] { return jack->Connect(); }};
}

} // namespace quorvane
