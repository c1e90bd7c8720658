#include "devices/midi/jack/JackClient.h"

#include "devices/midi/MidiLog.h"
#include "devices/midi/MidiOutBackend.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace {
using Clock = std::chrono::steady_clock;
// A gap between two cycles longer than three periods and this: the server stood still.
constexpr std::chrono::milliseconds kQuietAfter{50};
// The cycles left empty after it.
constexpr int kQuietCycles = 3;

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

bool ThreadEnded(pid_t tid) {
    return syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH;
}

pid_t CurrentThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

struct JackClient::Shared {
    ~Shared() {
        if (wake >= 0)
            close(wake);
    }

    std::shared_ptr<Link> link;
    JackRingGate::Reader name = 0;
    jack_client_t* handle = nullptr;
    jack_port_t* port = nullptr;
    // What the open asked of the period, and why.
    std::uint32_t asked = 0;
    std::uint32_t statedRate = 0;
    std::string why;
    int wake = -1;                        // an eventfd
    std::atomic<std::uint64_t> graphs{0}; // graph-order news heard
    std::atomic<std::uint64_t> cycles{0};
    std::atomic<std::uint64_t> xruns{0};
    // The server's end: told once, goneAt before gone, so that whoever sees gone sees when.
    std::atomic<bool> told{false};
    std::atomic<bool> gone{false};
    std::atomic<Clock::rep> goneAt{0};
    // The ids of ports that joined the server, from the news thread to the worker.
    MpscRing<jack_port_id_t, 1024> registered;
    std::atomic<bool> registrationsLost{false};
    std::atomic<bool> connectionsChanged{false};
    // The threads libjack runs the process callback and its news on (0 until heard from).
    std::atomic<pid_t> processThread{0};
    std::atomic<pid_t> newsThread{0};
    // The process thread's own: when its last cycle ran, and how many cycles are still to be
    // left empty after the server stood still.
    Clock::time_point lastCycle{};
    int quietCycles = 0;
    // Set on a dead client left open: keeps this alive for libjack's threads, for good.
    std::shared_ptr<Shared> self;

    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof one);
    }
    void NoteNewsThread() { newsThread.store(CurrentThreadId(), std::memory_order_relaxed); }

    // The realtime thread: no allocation, no lock, no wait; only the ring, the gate and atomics.
    static int Process(jack_nframes_t frames, void* self) {
        auto* s = static_cast<Shared*>(self);
        if (s->processThread.load(std::memory_order_relaxed) == 0)
            s->processThread.store(CurrentThreadId(), std::memory_order_relaxed);
        // An output port's buffer goes out again in every cycle nobody clears it.
        PortBuffer out{jack_port_get_buffer(s->port, frames)};
        jack_midi_clear_buffer(out.buffer);
        const auto now = Clock::now();
        const jack_nframes_t rate = jack_get_sample_rate(s->handle);
        // The first cycles after the server stood still may come late, one on the other's heels,
        // and the clients after this one can miss what they carry: nothing is put in them.
        const auto period = std::chrono::nanoseconds(std::int64_t{1000000000} * frames /
                                                     std::max<jack_nframes_t>(rate, 1));
        if (s->lastCycle != Clock::time_point{} && now - s->lastCycle > 3 * period + kQuietAfter)
            s->quietCycles = kQuietCycles;
        s->lastCycle = now;
        if (s->quietCycles > 0) {
            --s->quietCycles;
        } else if (s->link->gate.Enter(s->name)) {
            // The frame clock and the steady clock read together: each message's moment is placed
            // on the frame clock from here (DueFrame).
            const JackCycle cycle{jack_last_frame_time(s->handle),
                                  frames,
                                  jack_frame_time(s->handle),
                                  now,
                                  rate,
                                  frames};
            const JackMidiRing::Outcome outcome =
                s->link->ring.Deliver(out, cycle, s->link->gate.Limit());
            s->link->gate.Leave();
            if (outcome.expired)
                s->link->expired.fetch_add(outcome.expired, std::memory_order_relaxed);
        }
        s->cycles.fetch_add(1, std::memory_order_release);
        return 0;
    }
    // The server's end, told once whichever way it comes: jackd2 calls only the info shutdown
    // callback when both are set, PipeWire's libjack may only ever call the plain one
    // (docs/reliability.md), so both are set, and either may come after the other.
    static void MarkGone(Shared* s) {
        if (s->told.exchange(true))
            return;
        JackRingGate::Reader serving = s->name;
        s->link->serving.compare_exchange_strong(serving, 0);
        // jackd2 tells it on its news thread, or on the process thread when a cycle fails.
        const pid_t tid = CurrentThreadId();
        if (tid != s->processThread.load(std::memory_order_relaxed))
            s->newsThread.store(tid, std::memory_order_relaxed);
        s->goneAt.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        s->gone.store(true, std::memory_order_release);
        s->Wake();
    }
    static void Shutdown(void* self) { MarkGone(static_cast<Shared*>(self)); }
    static void InfoShutdown(jack_status_t, const char*, void* self) {
        MarkGone(static_cast<Shared*>(self));
    }
    static int GraphOrder(void* self) {
        auto* s = static_cast<Shared*>(self);
        s->NoteNewsThread();
        s->graphs.fetch_add(1, std::memory_order_release);
        return 0;
    }
    static void PortRegistration(jack_port_id_t id, int registered, void* self) {
        auto* s = static_cast<Shared*>(self);
        s->NoteNewsThread();
        if (registered == 0)
            return;
        if (!s->registered.Push(id))
            s->registrationsLost.store(true);
        s->Wake();
    }
    static void PortConnect(jack_port_id_t, jack_port_id_t, int, void* self) {
        auto* s = static_cast<Shared*>(self);
        s->NoteNewsThread();
        s->connectionsChanged.store(true);
        s->Wake();
    }
    // PipeWire calls it on the process thread: a count only.
    static int Xrun(void* self) {
        static_cast<Shared*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
};

JackClient::JackClient(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

JackClient::~JackClient() {
    Close(std::chrono::milliseconds(0));
}

std::unique_ptr<JackClient> JackClient::Open(std::shared_ptr<Link> link, JackRingGate::Reader name,
                                             JackPeriodNeed& need) {
    auto s = std::make_shared<Shared>();
    s->link = std::move(link);
    s->name = name;
    s->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s->wake < 0) {
        qCWarning(MidiLog, "no wake-up descriptor for the JACK client: %s", std::strerror(errno));
        return nullptr;
    }
    jack_status_t status{};
    s->handle = need.Open(status);
    if (!s->handle) {
        qCInfo(MidiLog, "no JACK server answers (libjack status 0x%x)",
               static_cast<unsigned>(status));
        return nullptr;
    }
    // The one port is registered before the client is activated and never unregistered: jackd2
    // walks a client's list of ports, unlocked, on its news thread whenever the server tells it
    // of latencies (after every change to the graph), and a port registered or unregistered
    // meanwhile changes the list under the walk, which crashes libjack.
    s->port =
        jack_port_register(s->handle, kOwnPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    Shared* self = s.get();
    if (s->port) {
        // The callbacks only store to atomics and write to the wake-up descriptor, on every
        // libjack: PipeWire's calls the xrun callback on the process thread.
        jack_set_process_callback(s->handle, &Shared::Process, self);
        jack_on_shutdown(s->handle, &Shared::Shutdown, self);
        jack_on_info_shutdown(s->handle, &Shared::InfoShutdown, self);
        jack_set_graph_order_callback(s->handle, &Shared::GraphOrder, self);
        jack_set_port_registration_callback(s->handle, &Shared::PortRegistration, self);
        jack_set_port_connect_callback(s->handle, &Shared::PortConnect, self);
        jack_set_xrun_callback(s->handle, &Shared::Xrun, self);
    }
    if (!s->port || jack_activate(s->handle) != 0) {
        qCWarning(MidiLog, s->port ? "the JACK client could not be activated"
                                   : "the JACK port Quorvane could not be registered");
        jack_client_close(s->handle);
        return nullptr;
    }
    s->asked = need.Asked();
    s->statedRate = need.Rate();
    s->why = need.Why();
    qCInfo(MidiLog, "JACK client %s joined the server", jack_get_client_name(s->handle));
    return std::unique_ptr<JackClient>(new JackClient(std::move(s)));
}

JackRingGate::Reader JackClient::Reader() const {
    return s_->name;
}

int JackClient::WakeDescriptor() const {
    return s_->wake;
}

JackClient::News JackClient::TakeNews() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(s_->wake, &count, sizeof count);
    News news;
    news.gone = Gone();
    news.connectionsChanged = s_->connectionsChanged.exchange(false);
    news.registrationsLost = s_->registrationsLost.exchange(false);
    while (const jack_port_id_t* id = s_->registered.Next()) {
        // A port gone again meanwhile has no name to tell.
        if (const jack_port_t* port = news.gone ? nullptr : jack_port_by_id(s_->handle, *id))
            news.registered.emplace_back(jack_port_name(port));
        s_->registered.Pop();
    }
    return news;
}

bool JackClient::Gone() const {
    return s_->gone.load(std::memory_order_acquire);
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

std::vector<std::string> JackClient::Connections() const {
    if (Gone())
        return {};
    return TakeNames(jack_port_get_connections(s_->port));
}

std::uint64_t JackClient::Cycles() const {
    return s_->cycles.load(std::memory_order_acquire);
}

std::uint64_t JackClient::Xruns() const {
    return s_->xruns.load(std::memory_order_relaxed);
}

std::uint64_t JackClient::Graphs() const {
    return s_->graphs.load(std::memory_order_acquire);
}

std::optional<JackPeriod> JackClient::Period() const {
    if (Gone() || Cycles() == 0)
        return std::nullopt;
    return JackPeriod{jack_get_buffer_size(s_->handle), jack_get_sample_rate(s_->handle), s_->asked,
                      s_->statedRate, s_->why};
}

std::optional<int> JackClient::ProcessPriority() const {
    const pid_t tid = s_->processThread.load(std::memory_order_relaxed);
    if (tid == 0 || Gone())
        return std::nullopt;
    const int policy = sched_getscheduler(tid);
    sched_param param{};
    if ((policy != SCHED_FIFO && policy != SCHED_RR) || sched_getparam(tid, &param) != 0)
        return std::nullopt;
    return param.sched_priority;
}

bool JackClient::Closable() const {
    const pid_t tid = s_->newsThread.load();
    const auto graceEnds =
        Clock::time_point(Clock::duration(s_->goneAt.load(std::memory_order_relaxed))) +
        kNotifierGrace;
    return (tid != 0 && ThreadEnded(tid)) || Clock::now() >= graceEnds;
}

bool JackClient::Close(std::chrono::milliseconds wait) {
    if (closed_)
        return true;
    closed_ = true;
    // jack_client_close cancels libjack's threads asynchronously (jackd2), wherever they are: its
    // news thread cancelled inside a notification can leave a lock held for good, and a dead
    // jackd2 server still sends notifications after its shutdown. So a dead client is closed only
    // once the thread that told its news has ended, or its grace is over.
    if (Gone()) {
        const auto deadline = Clock::now() + wait;
        while (!Closable() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!Closable()) {
            qCInfo(MidiLog, "the dead JACK client is left open: libjack is still telling it news");
            s_->self = s_;
            return false;
        }
    }
    jack_client_close(s_->handle);
    return true;
}

} // namespace quorvane
