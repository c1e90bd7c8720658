#include "devices/midi/jack/JackClient.h"

#include "devices/midi/MidiLog.h"
#include "devices/midi/MidiOutBackend.h"
#include "devices/midi/jack/JackMidiRing.h"
#include "devices/midi/jack/JackQuirks.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace {
// The longest a route awaited holds the ring: a server that stalls lets it go then.
constexpr std::chrono::milliseconds kLongestRouteWait{200};
using Clock = std::chrono::steady_clock;

// Waits until done() or the deadline; libjack's threads tell what they did only through atomics.
template <class Done> bool WaitUntil(Clock::time_point deadline, Done done) {
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

std::vector<std::string> TakeNames(const char** names) {
    std::vector<std::string> out;
    for (const char** p = names; p && *p; ++p)
        out.emplace_back(*p);
    jack_free(names);
    return out;
}

// A cycle's MIDI buffer as JackMidiRing::Deliver fills it.
struct PortBuffer {
    void* buffer;
    std::size_t Room() const { return jack_midi_max_event_size(buffer); }
    bool Put(jack_nframes_t offset, const std::uint8_t* bytes, std::size_t size) {
        jack_midi_data_t* data = jack_midi_event_reserve(buffer, offset, size);
        if (!data)
            return false;
        std::memcpy(data, bytes, size);
        return true;
    }
};
} // namespace

struct JackClient::Shared {
    ~Shared() {
        if (wake >= 0)
            close(wake);
        if (registered)
            jack_ringbuffer_free(registered);
    }

    jack_client_t* handle = nullptr;
    // Registered before the client is activated and kept for its life (JackQuirks.h: ports).
    jack_port_t* port = nullptr;
    JackMidiRing ring;
    int wake = -1; // an eventfd
    // Set: the process thread takes nothing from the ring.
    std::atomic<bool> holding{false};
    // Set by AwaitRoute: the process thread holds the ring until the server's new graph is in
    // force (a graph-order news after awaitGraphsFrom, the GUI thread saw the graph show the
    // route, and two cycles have passed since), or awaitCyclesMost cycles after awaitCyclesFrom
    // have passed.
    std::atomic<bool> awaiting{false};
    std::atomic<std::uint64_t> awaitGraphsFrom{0};
    std::atomic<bool> routeSeen{false};
    std::atomic<std::uint64_t> routeSeenCycle{0};
    std::atomic<std::uint64_t> awaitCyclesFrom{0};
    std::atomic<std::uint64_t> awaitCyclesMost{0};
    std::atomic<std::uint64_t> graphs{0}; // graph-order news heard
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::uint64_t> xruns{0};
    std::atomic<bool> gone{false};
    // The ids of ports that joined the server, from the news thread to the GUI thread.
    jack_ringbuffer_t* registered = jack_ringbuffer_create(1024 * sizeof(jack_port_id_t));
    std::atomic<bool> registrationsLost{false};
    std::atomic<bool> connectionsChanged{false};
    // The threads libjack runs the process callback and its news on (0 until heard from).
    std::atomic<pid_t> processThread{0};
    std::atomic<pid_t> newsThread{0};
    // When the server's end was heard, on the steady clock.
    std::atomic<Clock::rep> goneAt{0};
    // Set on a dead client left open: keeps this alive for libjack's threads, for good.
    std::shared_ptr<Shared> self;

    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
    }
    void NoteNewsThread() { newsThread.store(CurrentThreadId(), std::memory_order_relaxed); }

    // The realtime thread: no allocation, no lock, no wait.
    static int Process(jack_nframes_t frames, void* self) {
        auto* s = static_cast<Shared*>(self);
        if (s->processThread.load(std::memory_order_relaxed) == 0)
            s->processThread.store(CurrentThreadId(), std::memory_order_relaxed);
        // An output port's buffer goes out again in every cycle nobody clears it.
        PortBuffer out{jack_port_get_buffer(s->port, frames)};
        jack_midi_clear_buffer(out.buffer);
        if (s->awaiting.load()) {
            const std::uint64_t cycle = s->cycles.load(std::memory_order_relaxed);
            const std::uint64_t from = s->awaitCyclesFrom.load(std::memory_order_relaxed);
            const bool taken =
                s->graphs.load() > s->awaitGraphsFrom.load(std::memory_order_relaxed) &&
                s->routeSeen.load() && cycle >= from + 2 &&
                cycle >= s->routeSeenCycle.load(std::memory_order_relaxed) + 2;
            if (taken || cycle >= from + s->awaitCyclesMost.load(std::memory_order_relaxed))
                s->awaiting.store(false);
        }
        if (!s->holding.load() && !s->awaiting.load())
            s->ring.Deliver(out, jack_last_frame_time(s->handle), frames);
        s->cycles.fetch_add(1);
        return 0;
    }
    // The server's end, told once whichever way it comes (JackQuirks.h: the server's end).
    static void MarkGone(Shared* s) {
        if (s->gone.exchange(true))
            return;
        s->goneAt.store(Clock::now().time_since_epoch().count());
        // jackd2 tells it on its news thread, or on the process thread when a cycle fails.
        const pid_t tid = CurrentThreadId();
        if (tid != s->processThread.load(std::memory_order_relaxed))
            s->newsThread.store(tid, std::memory_order_relaxed);
        s->Wake();
    }
    static void Shutdown(void* self) { MarkGone(static_cast<Shared*>(self)); }
    static void InfoShutdown(jack_status_t, const char*, void* self) {
        MarkGone(static_cast<Shared*>(self));
    }
    static int GraphOrder(void* self) {
        auto* s = static_cast<Shared*>(self);
        s->NoteNewsThread();
        s->graphs.fetch_add(1);
        // A route awaited may be in force now: the GUI thread looks.
        if (s->awaiting.load())
            s->Wake();
        return 0;
    }
    static void PortRegistration(jack_port_id_t id, int registered, void* self) {
        auto* s = static_cast<Shared*>(self);
        s->NoteNewsThread();
        if (registered == 0)
            return;
        if (jack_ringbuffer_write_space(s->registered) >= sizeof id)
            jack_ringbuffer_write(s->registered, reinterpret_cast<const char*>(&id), sizeof id);
        else
            s->registrationsLost.store(true);
        s->Wake();
    }
    static void PortConnect(jack_port_id_t, jack_port_id_t, int, void* self) {
        auto* s = static_cast<Shared*>(self);
        s->NoteNewsThread();
        s->connectionsChanged.store(true);
        s->Wake();
    }
    // On the process thread on PipeWire: a count only.
    static int Xrun(void* self) {
        static_cast<Shared*>(self)->xruns.fetch_add(1);
        return 0;
    }
};

JackClient::JackClient(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

JackClient::~JackClient() {
    Close(std::chrono::milliseconds(0));
}

std::unique_ptr<JackClient> JackClient::Open() {
    auto s = std::make_shared<Shared>();
    if (!s->registered)
        return nullptr;
    s->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s->wake < 0) {
        qCWarning(MidiLog, "no wake-up descriptor for the JACK client: %s", std::strerror(errno));
        return nullptr;
    }
    jack_status_t status{};
    // Without a server this fails within a few milliseconds.
    s->handle = jack_client_open(kOutputClientName, JackNoStartServer, &status);
    if (!s->handle) {
        qCInfo(MidiLog, "no JACK server answers (libjack status 0x%x)",
               static_cast<unsigned>(status));
        return nullptr;
    }
    s->port =
        jack_port_register(s->handle, kOwnPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    Shared* self = s.get();
    if (s->port) {
        jack_set_process_callback(s->handle, &Shared::Process, self);
        SetShutdownCallbacks(s->handle, &Shared::Shutdown, &Shared::InfoShutdown, self);
        jack_set_graph_order_callback(s->handle, &Shared::GraphOrder, self);
        jack_set_port_registration_callback(s->handle, &Shared::PortRegistration, self);
        jack_set_port_connect_callback(s->handle, &Shared::PortConnect, self);
        jack_set_xrun_callback(s->handle, &Shared::Xrun, self);
    }
    if (!s->port || jack_activate(s->handle) != 0) {
        qCWarning(MidiLog, s->port ? "the JACK client could not be activated"
                                   : "the JACK port Quorvane could not be registered");
        CloseWithin(s->handle, s, kCloseBound);
        return nullptr;
    }
    qCInfo(MidiLog, "JACK client %s joined the server", jack_get_client_name(s->handle));
    return std::unique_ptr<JackClient>(new JackClient(std::move(s)));
}

int JackClient::WakeDescriptor() const {
    return s_->wake;
}

JackClient::News JackClient::TakeNews() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(s_->wake, &count, sizeof count);
    CheckRoute();
    News news;
    news.gone = s_->gone.load();
    news.connectionsChanged = s_->connectionsChanged.exchange(false);
    news.registrationsLost = s_->registrationsLost.exchange(false);
    jack_port_id_t id = 0;
    while (jack_ringbuffer_read(s_->registered, reinterpret_cast<char*>(&id), sizeof id) ==
           sizeof id) {
        // A port gone again meanwhile has no name to tell.
        if (const jack_port_t* port = news.gone ? nullptr : jack_port_by_id(s_->handle, id))
            news.registered.emplace_back(jack_port_name(port));
    }
    return news;
}

bool JackClient::Gone() const {
    return s_->gone.load();
}

std::string JackClient::Name() const {
    return jack_get_client_name(s_->handle);
}

std::string JackClient::PortName() const {
    return jack_port_name(s_->port);
}

std::vector<std::string> JackClient::MidiInputs() const {
    if (Gone())
        return {};
    return TakeNames(jack_get_ports(s_->handle, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput));
}

bool JackClient::Has(const std::string& fullName) const {
    return !Gone() && jack_port_by_name(s_->handle, fullName.c_str()) != nullptr;
}

bool JackClient::ConnectTo(const std::string& input) {
    if (Gone())
        return false;
    // Asked straight away: libjack tells EEXIST for a connection already there, and a question
    // first (jack_port_connected_to) waits for the server's next cycle on a port just made.
    const int result = jack_connect(s_->handle, jack_port_name(s_->port), input.c_str());
    if (result == 0 || result == EEXIST)
        return true;
    qCWarning(MidiLog, "%s could not be connected to %s (libjack: %d)", jack_port_name(s_->port),
              input.c_str(), result);
    return false;
}

void JackClient::DisconnectAll() {
    if (!Gone())
        jack_port_disconnect(s_->handle, s_->port);
}

void JackClient::AwaitRoute(std::vector<std::string> made, std::vector<std::string> undone) {
    if (Gone() || (made.empty() && undone.empty()))
        return;
    const double periodMs = 1000.0 * jack_get_buffer_size(s_->handle) /
                            std::max<jack_nframes_t>(jack_get_sample_rate(s_->handle), 1);
    routeMade_ = std::move(made);
    routeUndone_ = std::move(undone);
    s_->routeSeen.store(false);
    s_->awaitGraphsFrom.store(s_->graphs.load());
    s_->awaitCyclesFrom.store(s_->cycles.load());
    s_->awaitCyclesMost.store(std::max<std::uint64_t>(
        4, static_cast<std::uint64_t>(
               std::chrono::duration<double, std::milli>(kLongestRouteWait).count() / periodMs)));
    s_->awaiting.store(true);
    CheckRoute();
}

void JackClient::CheckRoute() {
    if (!s_->awaiting.load() || s_->routeSeen.load() || Gone())
        return;
    // The port's connections as the graph in force has them (jackd2 switches the graph the
    // clients run on, and so what they read, at the cycle that takes a change in).
    const std::vector<std::string> now = Connections();
    const auto has = [&now](const std::string& port) {
        return std::find(now.begin(), now.end(), port) != now.end();
    };
    if (!std::all_of(routeMade_.begin(), routeMade_.end(), has) ||
        std::any_of(routeUndone_.begin(), routeUndone_.end(), has))
        return;
    s_->routeSeenCycle.store(s_->cycles.load());
    s_->routeSeen.store(true);
}

std::vector<std::string> JackClient::Connections() const {
    if (Gone())
        return {};
    return TakeNames(jack_port_get_connections(s_->port));
}

void JackClient::Send(std::span<const std::uint8_t> message, MessageTime when) {
    if (message.empty() || message.size() > 3 || Gone())
        return;
    std::optional<jack_nframes_t> frame;
    if (when) {
        // JACK's frame now and the steady clock now, read together: the moment's age on the one
        // clock is counted back in frames from the other, whichever clock libjack runs on.
        const jack_nframes_t frameNow = jack_frame_time(s_->handle);
        frame = DueFrame(frameNow, Clock::now() - *when, jack_get_sample_rate(s_->handle),
                         jack_get_buffer_size(s_->handle));
    }
    if (!s_->ring.Push(message, frame))
        qCWarning(MidiLog, "a MIDI message was dropped: JACK has not taken the last %zu",
                  JackMidiRing::kCapacity);
    CheckRoute();
}

namespace {
// A few periods: a timed message is due one period on, and a cycle may not take all; 200 ms
// bounds the wait on a server that stalls.
Clock::time_point FewPeriodsFromNow(jack_client_t* handle) {
    const double periodMs = 1000.0 * jack_get_buffer_size(handle) /
                            std::max<jack_nframes_t>(jack_get_sample_rate(handle), 1);
    return Clock::now() + std::chrono::microseconds(
                              static_cast<std::int64_t>(1000 * std::min(3 * periodMs + 2, 200.0)));
}
} // namespace

void JackClient::Drain() {
    if (Gone())
        return;
    // A route still awaited holds the ring until it is in force, 200 ms at most.
    const auto deadline = FewPeriodsFromNow(s_->handle) +
                          (s_->awaiting.load() ? kLongestRouteWait : Clock::duration{});
    const Shared& s = *s_;
    if (!WaitUntil(deadline, [this, &s] {
            CheckRoute();
            return s.ring.Waiting() == 0 || s.gone.load();
        }))
        return;
    // The cycle that took the last message ends, and the next one begins: by then the clients
    // after this one have read it.
    const std::uint64_t cycle = s.cycles.load();
    WaitUntil(deadline, [&s, cycle] { return s.cycles.load() > cycle + 1 || s.gone.load(); });
}

bool JackClient::Hold() {
    s_->holding.store(true);
    if (Gone())
        return false;
    // The cycle under way may still be reading; the one after it has seen the flag.
    const std::uint64_t cycle = s_->cycles.load();
    const Shared& s = *s_;
    return WaitUntil(FewPeriodsFromNow(s_->handle),
                     [&s, cycle] { return s.cycles.load() >= cycle + 2; });
}

std::size_t JackClient::MoveUnsentTo(JackMidiRing& to) {
    return s_->ring.MoveTo(to);
}

void JackClient::TakeUnsent(JackMidiRing& from) {
    from.MoveTo(s_->ring);
}

std::uint64_t JackClient::Cycles() const {
    return s_->cycles.load();
}

std::uint64_t JackClient::Xruns() const {
    return s_->xruns.load();
}

bool JackClient::Closable() const {
    const pid_t tid = s_->newsThread.load();
    const auto graceEnds = Clock::time_point(Clock::duration(s_->goneAt.load())) + kNotifierGrace;
    return (tid != 0 && ThreadEnded(tid)) || Clock::now() >= graceEnds;
}

bool JackClient::Close(std::chrono::milliseconds wait) {
    if (closed_)
        return true;
    closed_ = true;
    if (Gone() && !WaitUntil(Clock::now() + wait, [this] { return Closable(); })) {
        qCInfo(MidiLog, "the dead JACK client is left open: libjack is still telling it news");
        s_->self = s_;
        return false;
    }
    if (CloseWithin(s_->handle, s_, kCloseBound))
        return true;
    qCWarning(MidiLog, "libjack did not close the JACK client within %lld ms; it is left to it",
              static_cast<long long>(kCloseBound.count()));
    return false;
}

} // namespace quorvane
