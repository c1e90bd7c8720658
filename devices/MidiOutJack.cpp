#include "devices/MidiOutJack.h"

#include "devices/DeviceLog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <set>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace quorvane {

namespace {
// A message whose moment lies further back than this goes out as soon as it can: it is late
// anyway, and frame arithmetic (32 bits, wrapping) holds only for moments near now.
constexpr std::chrono::microseconds kLongPast{1'000'000};

// One message as the ring carries it from the GUI thread to the process thread.
struct Message {
    jack_nframes_t frame;     // timed: the frame it is due at
    std::uint32_t generation; // the port it was sent to: stale ones are dropped
    std::uint8_t timed;
    std::uint8_t size;
    std::uint8_t bytes[3];
};
// Records of 16 bytes in a ring of a power of two never straddle its end, so the reader sees a
// record whole or not at all (jack_ringbuffer_write moves its pointer after each part).
static_assert(sizeof(Message) == 16);
// About 4,000 messages: a burst far larger than a foot can play waits here, none is lost.
constexpr std::size_t kRingBytes = 4096 * sizeof(Message);
// A client that failed to wake the next one this many times within kWakeCheckDelay is broken; one
// failure a cycle is the sign (a new client's first cycles may see one or two while libjack
// connects to a client that joined just then).
constexpr std::uint64_t kBrokenWakeCount = 10;
constexpr std::chrono::milliseconds kWakeCheckDelay{500};
constexpr int kMostRejoinsInARow = 3;
// How long a dead client waits for libjack's notification thread to end before it is closed
// all the same (a libjack whose thread outlives its server, as PipeWire's may).
constexpr std::chrono::milliseconds kNotifierGrace{2000};

// The wake-up files of libjack's (jackd2's /dev/shm/jack_sem.UID_SERVER_CLIENT) held open after
// the server removed them. One that comes with a join means libjack missed a client's end, and
// wakes that dead client in place of the one that took its number (measured after a server's
// restart, the number of a short-lived client taken by the synthesizer: the route stood and the
// synthesizer heard nothing).
std::set<std::string> StaleJackWakeFiles() {
    std::set<std::string> stale;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code linkError;
        std::string target = std::filesystem::read_symlink(entry.path(), linkError).string();
        if (target.starts_with("/dev/shm/jack_sem.") && target.ends_with(" (deleted)"))
            stale.insert(std::move(target));
    }
    return stale;
}

bool ThreadRuns(pid_t tid) {
    return syscall(SYS_tgkill, getpid(), tid, 0) == 0 || errno != ESRCH;
}

std::vector<std::string> TakeNames(const char** names) {
    std::vector<std::string> out;
    for (const char** p = names; p && *p; ++p)
        out.emplace_back(*p);
    jack_free(names);
    return out;
}

// Waits until done() or the deadline; libjack's threads tell what they did only through atomics.
template <class Deadline, class Done> void WaitUntil(Deadline deadline, Done done) {
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}
} // namespace

struct MidiOutJack::Client {
    Client(MidiOutJack* owner, std::uint64_t serial) : owner(owner), serial(serial) {}
    ~Client() {
        if (handle)
            jack_client_close(handle);
        if (ring)
            jack_ringbuffer_free(ring);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    MidiOutJack* const owner;
    const std::uint64_t serial;
    jack_client_t* handle = nullptr;
    // Written by the GUI thread only, read by the process thread only.
    jack_ringbuffer_t* ring = nullptr;
    // The client's one port, registered before the client is activated and kept as long as the
    // client: jackd2's libjack walks a client's list of ports, unlocked, on its notification
    // thread each time the server tells it of latencies (after every change to the graph,
    // anyone's), so a port registered or unregistered on an active client can change that list
    // under the walk and crash libjack. A change of device moves the port's connections instead.
    jack_port_t* port = nullptr;
    // Cycles the process thread has ended.
    std::atomic<std::uint64_t> cycles{0};
    // Counts the routes the port had; messages sent on an earlier one are dropped.
    std::atomic<std::uint32_t> generation{0};
    // Set by libjack's shutdown callback: from then on the server is not called.
    std::atomic<bool> gone{false};
    // The thread libjack tells its news on (0 until it told some). jack_client_close cancels
    // it, and jackd2's thread cancelled inside a notification leaves a lock of libjack's held:
    // the close then waits for ever (measured, 1.9.21: a server stopped by SIGTERM sends
    // notifications after the shutdown). So a dead client is closed once that thread has ended.
    std::atomic<pid_t> notifier{0};
    // When the server's end was heard, on the steady clock.
    std::atomic<std::chrono::steady_clock::rep> goneAt{0};

    // The notification thread has ended, or had its time; then the client may be closed.
    bool Closable() const {
        const pid_t tid = notifier.load();
        return (tid != 0 && !ThreadRuns(tid)) || std::chrono::steady_clock::now() >= GraceEnds();
    }
    std::chrono::steady_clock::time_point GraceEnds() const {
        return std::chrono::steady_clock::time_point(
                   std::chrono::steady_clock::duration(goneAt.load())) +
               kNotifierGrace;
    }
    void NoteNotifier() { notifier.store(static_cast<pid_t>(syscall(SYS_gettid))); }

    // The realtime thread: no allocation, no lock, no wait.
    static int Process(jack_nframes_t frames, void* self) {
        auto* c = static_cast<Client*>(self);
        // An output port's buffer goes out again in every cycle nobody clears it.
        void* buffer = jack_port_get_buffer(c->port, frames);
        jack_midi_clear_buffer(buffer);
        c->Deliver(buffer, frames);
        c->cycles.fetch_add(1);
        return 0;
    }

    // Writes the messages due in this cycle, in the order they were sent: a timed one at its
    // frame, or at the start when it is late; one without a time at the start. An offset never
    // goes below the previous message's, so order wins over a time. A message due later, or
    // one the port buffer has no room for, waits for the next cycle with all behind it.
    void Deliver(void* buffer, jack_nframes_t frames) {
        const std::uint32_t current = generation.load(std::memory_order_acquire);
        const jack_nframes_t start = jack_last_frame_time(handle);
        jack_nframes_t offset = 0;
        Message m;
        while (jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&m), sizeof m) == sizeof m) {
            if (m.generation == current) {
                if (m.timed) {
                    const auto at = static_cast<std::int32_t>(m.frame - start);
                    if (at >= static_cast<std::int32_t>(frames))
                        break;
                    offset = std::max(offset, static_cast<jack_nframes_t>(std::max(at, 0)));
                }
                // Asked first: a failed reserve has libjack print an error.
                if (jack_midi_max_event_size(buffer) < m.size)
                    break;
                jack_midi_data_t* data = jack_midi_event_reserve(buffer, offset, m.size);
                if (!data)
                    break;
                std::memcpy(data, m.bytes, m.size);
            }
            jack_ringbuffer_read_advance(ring, sizeof m);
        }
    }

    // The callbacks below run on libjack's threads. They copy their news into calls queued to
    // the owner's thread; a call for a client closed meanwhile finds another serial there.
    static void Shutdown(jack_status_t code, const char* reason, void* self) {
        auto* c = static_cast<Client*>(self);
        c->goneAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        c->gone.store(true);
        qCInfo(MidiLog, "the JACK server has gone (status 0x%x): %s", static_cast<unsigned>(code),
               reason ? reason : "");
        QMetaObject::invokeMethod(
            c->owner, [owner = c->owner, serial = c->serial] { owner->OnServerGone(serial); },
            Qt::QueuedConnection);
    }
    static int GraphOrder(void* self) {
        static_cast<Client*>(self)->NoteNotifier();
        return 0;
    }
    static void PortRegistration(jack_port_id_t id, int registered, void* self) {
        auto* c = static_cast<Client*>(self);
        c->NoteNotifier();
        if (registered == 0)
            return;
        QMetaObject::invokeMethod(
            c->owner,
            [owner = c->owner, serial = c->serial, id] { owner->OnPortRegistered(serial, id); },
            Qt::QueuedConnection);
    }
    static void PortConnect(jack_port_id_t, jack_port_id_t, int, void* self) {
        auto* c = static_cast<Client*>(self);
        c->NoteNotifier();
        QMetaObject::invokeMethod(
            c->owner,
            [owner = c->owner, serial = c->serial] { owner->OnConnectionsChanged(serial); },
            Qt::QueuedConnection);
    }
};

MidiOutJack::MidiOutJack() {
    RouteMidiLibraryMessages();
    retry_.setInterval(kRetryInterval);
    connect(&retry_, &QTimer::timeout, this, &MidiOutJack::Retry);
}

MidiOutJack::~MidiOutJack() {
    if (early_.joinable()) {
        early_.join();
        client_ = std::move(earlyClient_);
    }
    retry_.stop();
    // The port is drained and let go first: a port still in the graph after its last cycle
    // would send that cycle's messages again.
    DropPort();
    if (client_ && client_->gone.load()) {
        // At the program's end a dead client whose close could hang is left to the exit.
        WaitUntil(client_->GraceEnds(), [this] { return client_->Closable(); });
        if (!client_->Closable()) {
            qCInfo(MidiLog, "the dead JACK client is left open: libjack is still telling it news");
            client_->handle = nullptr;
        }
    }
    client_.reset();
}

void MidiOutJack::Drain() {
    if (!client_ || !port_)
        return;
    // A timed message is due one period on; three periods leave room for a cycle that could
    // not take all, and 200 ms bounds the wait on a server that stalls.
    const Client& c = *client_;
    const double periodMs =
        1000.0 * jack_get_buffer_size(c.handle) / jack_get_sample_rate(c.handle);
    const auto limit = std::chrono::duration<double, std::milli>(std::min(3 * periodMs + 2, 200.0));
    WaitUntil(std::chrono::steady_clock::now() + limit,
              [&c] { return jack_ringbuffer_read_space(c.ring) == 0 || c.gone.load(); });
}

bool MidiOutJack::HoldsNewStaleWakeFile() const {
    const std::set<std::string> now = StaleJackWakeFiles();
    return std::any_of(now.begin(), now.end(), [this](const std::string& file) {
        return !staleBeforeJoin_.contains(file);
    });
}

void MidiOutJack::JoinEarly() {
    if (client_ || early_.joinable() || clients_ != 0)
        return;
    staleBeforeJoin_ = StaleJackWakeFiles();
    early_ = std::thread([this, serial = ++clients_] { earlyClient_ = OpenClient(serial); });
}

bool MidiOutJack::Connect() {
    if (early_.joinable()) {
        // The first use takes the early join's outcome, a failure too: it is only just over.
        early_.join();
        client_ = std::move(earlyClient_);
        if (!client_)
            return false;
    }
    if (client_ && !client_->gone.load())
        return true;
    // A dead client is closed before a new one opens: libjack keeps state per process, and a
    // client opened on a new server while a dead one is still open makes the dead one's close
    // crash (jackd2 1.9.21, measured).
    if (!Disconnect())
        return false;
    staleBeforeJoin_ = StaleJackWakeFiles();
    client_ = OpenClient(++clients_);
    return client_ != nullptr;
}

// Touches nothing of this object but its address (libjack's news is queued to it), so it may
// run on a thread of its own.
std::unique_ptr<MidiOutJack::Client> MidiOutJack::OpenClient(std::uint64_t serial) {
    auto c = std::make_unique<Client>(this, serial);
    c->ring = jack_ringbuffer_create(kRingBytes);
    if (!c->ring)
        return nullptr;
    jack_status_t status{};
    // Measured: without a server this fails within about 4 ms.
    c->handle = jack_client_open(kOutputClientName, JackNoStartServer, &status);
    if (!c->handle) {
        qCInfo(MidiLog, "no JACK server answers (libjack status 0x%x)",
               static_cast<unsigned>(status));
        return nullptr;
    }
    c->port =
        jack_port_register(c->handle, kOwnPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!c->port) {
        qCWarning(MidiLog, "the JACK port %s could not be registered", kOwnPortName);
        return nullptr;
    }
    jack_set_process_callback(c->handle, &Client::Process, c.get());
    jack_on_info_shutdown(c->handle, &Client::Shutdown, c.get());
    jack_set_graph_order_callback(c->handle, &Client::GraphOrder, c.get());
    jack_set_port_registration_callback(c->handle, &Client::PortRegistration, c.get());
    jack_set_port_connect_callback(c->handle, &Client::PortConnect, c.get());
    if (jack_activate(c->handle) != 0) {
        qCWarning(MidiLog, "the JACK client could not be activated");
        return nullptr;
    }
    qCInfo(MidiLog, "JACK client %s joined the server", jack_get_client_name(c->handle));
    return c;
}

bool MidiOutJack::Disconnect() {
    if (client_ && client_->gone.load()) {
        // The notification thread ends just after the shutdown callback on a server that died;
        // one still telling news of a server on its way out is waited for by the next try.
        const Client& c = *client_;
        WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50),
                  [&c] { return c.Closable(); });
        if (!c.Closable())
            return false;
    }
    // On a server that went away the close takes about 25 ms, once (measured on jackd2).
    client_.reset();
    port_ = nullptr;
    return true;
}

std::vector<std::string> MidiOutJack::PortNames() {
    if (!Connect())
        return {};
    // The other clients' MIDI inputs, full names in JACK's order: the order the device numbers
    // in settings files count in.
    return TakeNames(
        jack_get_ports(client_->handle, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput));
}

void MidiOutJack::TakePort() {
    port_ = client_->port;
}

void MidiOutJack::DropPort() {
    openedFor_.reset();
    destination_.clear();
    connections_.clear();
    pending_.clear();
    if (!port_)
        return;
    // What was sent to the port reaches its destination before its connections go.
    Drain();
    Client& c = *client_;
    c.generation.fetch_add(1, std::memory_order_release);
    if (!c.gone.load())
        jack_port_disconnect(c.handle, port_);
    port_ = nullptr;
}

bool MidiOutJack::ConnectTo(const std::string& input) {
    // Asked straight away: libjack tells EEXIST for a connection already there, and a question
    // first (jack_port_connected_to) waits for the server's next cycle on a port just made
    // (about 6 ms of the start-up, measured).
    const int result = jack_connect(client_->handle, jack_port_name(port_), input.c_str());
    if (result == 0 || result == EEXIST)
        return true;
    qCWarning(MidiLog, "%s could not be connected to %s (libjack: %d)", jack_port_name(port_),
              input.c_str(), result);
    return false;
}

void MidiOutJack::ConnectPending() {
    std::erase_if(
        pending_,
        [this](const std::string& input) {
            return jack_port_by_name(client_->handle, input.c_str()) && ConnectTo(input);
        });
}

bool MidiOutJack::Fail() {
    // Nothing stays open, the port included: the client goes with it.
    DropPort();
    Disconnect();
    return false;
}

bool MidiOutJack::Open(int index) {
    Close();
    if (index < -1) {
        qCWarning(MidiLog, "no MIDI device has the number %d", index);
        return Fail();
    }
    if (!Connect()) {
        qCWarning(MidiLog, "MIDI device %d: no JACK server to open it on", index);
        return false;
    }
    std::string destination;
    if (index >= 0) {
        const std::vector<std::string> names = PortNames();
        if (static_cast<std::size_t>(index) >= names.size()) {
            qCWarning(MidiLog, "MIDI device %d is not there: JACK lists %zu MIDI inputs", index,
                      names.size());
            return Fail();
        }
        destination = names[static_cast<std::size_t>(index)];
    }
    // The same index naming the same destination keeps the port as it stands, and so what
    // other programs connected to it (a device box re-opens -1 on every keystroke). A change
    // makes a new port: connections made for one device do not carry over to another.
    const bool keep = port_ && openedFor_ == index && destination_ == destination;
    if (!keep) {
        DropPort();
        TakePort();
    }
    if (!destination.empty() && !ConnectTo(destination))
        return Fail();
    openedFor_ = index;
    destination_ = destination;
    open_ = true;
    if (!keep)
        ScheduleWakeCheck();
    return true;
}

std::optional<jack_nframes_t>
MidiOutJack::DueFrame(std::chrono::steady_clock::time_point when) const {
    // JACK's frame now and the steady clock now, read together: the pedal's age on the one
    // clock is counted back in frames from the other. That holds whichever clock libjack runs
    // on (measured: jackd2's jack_get_time() is CLOCK_MONOTONIC_RAW, PipeWire's is
    // CLOCK_MONOTONIC), and needs no jack_time_to_frames(), which PipeWire's libjack (0.3.65)
    // gets wrong, by 2^31 frames, for a time before the current cycle (measured).
    const jack_nframes_t frameNow = jack_frame_time(client_->handle);
    const auto age = std::chrono::steady_clock::now() - when;
    if (age > kLongPast)
        return std::nullopt;
    // A moment still to come is taken as now, so nothing waits for more than one period.
    const double ageSeconds = std::max(std::chrono::duration<double>(age).count(), 0.0);
    const auto ageFrames = static_cast<jack_nframes_t>(
        std::llround(ageSeconds * jack_get_sample_rate(client_->handle)));
    // One period later than the moment: the cycle that takes the frame of the moment itself is
    // under way or done by the time the message is here.
    return frameNow - ageFrames + jack_get_buffer_size(client_->handle);
}

void MidiOutJack::Send(std::span<const std::uint8_t> message, MessageTime when) {
    Message m{};
    if (message.empty() || message.size() > sizeof m.bytes)
        return;
    m.generation = client_->generation.load(std::memory_order_relaxed);
    m.size = static_cast<std::uint8_t>(message.size());
    std::copy(message.begin(), message.end(), m.bytes);
    if (when) {
        if (const auto frame = DueFrame(*when)) {
            m.timed = 1;
            m.frame = *frame;
        }
    }
    if (jack_ringbuffer_write_space(client_->ring) < sizeof m) {
        qCWarning(MidiLog, "a MIDI message was dropped: JACK has not taken the last %zu",
                  kRingBytes / sizeof m - 1);
        return;
    }
    jack_ringbuffer_write(client_->ring, reinterpret_cast<const char*>(&m), sizeof m);
}

void MidiOutJack::Close() {
    // The port stays for a re-open of the same device (see Open).
    open_ = false;
    retry_.stop();
    if (client_ && client_->gone.load())
        Disconnect(); // the next use connects anew
}

bool MidiOutJack::Alive() const {
    return !open_ || (client_ && !client_->gone.load() && port_);
}

void MidiOutJack::OnServerGone(std::uint64_t serial) {
    if (!client_ || client_->serial != serial)
        return;
    // Closed by the next try, once libjack's threads are done with it (see Client::notifier).
    port_ = nullptr;
    if (open_) {
        qCInfo(MidiLog, "MIDI device %d stays chosen: JACK is asked again every %lld ms",
               openedFor_.value_or(-1), static_cast<long long>(kRetryInterval.count()));
        retry_.start();
    }
}

void MidiOutJack::Retry() {
    if (!open_) {
        retry_.stop();
        return;
    }
    if (!Connect())
        return;
    TakePort();
    retry_.stop();
    // Checked before anything is connected, so no press goes to a client that cannot pass it on.
    if (HoldsNewStaleWakeFile() && Rejoin())
        return;
    pending_ = connections_;
    if (!destination_.empty() &&
        std::find(pending_.begin(), pending_.end(), destination_) == pending_.end())
        pending_.push_back(destination_);
    qCInfo(MidiLog, "JACK answers again: MIDI device %d is back", openedFor_.value_or(-1));
    ConnectPending();
    ScheduleWakeCheck();
}

void MidiOutJack::ScheduleWakeCheck() {
    wakeFailuresSeen_ = JackWakeFailures();
    QTimer::singleShot(kWakeCheckDelay, this, &MidiOutJack::CheckWakes);
}

void MidiOutJack::CheckWakes() {
    const std::uint64_t failures = JackWakeFailures() - wakeFailuresSeen_;
    wakeFailuresSeen_ += failures;
    if (!open_ || !port_ || !client_ || client_->gone.load())
        return;
    if (failures < kBrokenWakeCount && !HoldsNewStaleWakeFile()) {
        rejoinsInARow_ = 0;
        return;
    }
    if (failures >= kBrokenWakeCount)
        qCWarning(MidiLog, "libjack could not wake the client after this one %llu times in %lld ms",
                  static_cast<unsigned long long>(failures),
                  static_cast<long long>(kWakeCheckDelay.count()));
    Rejoin();
}

bool MidiOutJack::Rejoin() {
    // Where a new client does not mend it (other clients of this process keep libjack's
    // state), a few tries are enough.
    if (rejoinsInARow_ >= kMostRejoinsInARow)
        return false;
    ++rejoinsInARow_;
    // Both seen after a server's restart, each about once in 40 (jackd2 1.9.21): libjack cannot
    // wake the synthesizer, or wakes a dead client in its place, and the synthesizer hears
    // nothing though the route stands. A new client is joined as the clients there now are.
    qCWarning(MidiLog, "the JACK client is made anew: libjack cannot wake the clients after it");
    client_.reset();
    port_ = nullptr;
    retry_.start();
    Retry();
    return true;
}

void MidiOutJack::OnPortRegistered(std::uint64_t serial, jack_port_id_t id) {
    if (!open_ || !port_ || !client_ || client_->serial != serial || client_->gone.load())
        return;
    const jack_port_t* registered = jack_port_by_id(client_->handle, id);
    if (!registered)
        return;
    const std::string name = jack_port_name(registered);
    const bool wanted =
        name == destination_ || std::find(pending_.begin(), pending_.end(), name) != pending_.end();
    // Libjack has taken in the port's client by now (it tells in order); before the port is
    // connected, libjack must be able to wake that client.
    if (wanted && HoldsNewStaleWakeFile() && Rejoin())
        return;
    // The chosen destination came back (a synthesizer restarted).
    if (name == destination_ && ConnectTo(name)) {
        qCInfo(MidiLog, "%s is back and connected again", name.c_str());
        ScheduleWakeCheck();
    }
    const auto waiting = std::find(pending_.begin(), pending_.end(), name);
    if (waiting != pending_.end() && ConnectTo(name)) {
        pending_.erase(waiting);
        ScheduleWakeCheck();
    }
}

void MidiOutJack::OnConnectionsChanged(std::uint64_t serial) {
    if (!port_ || !client_ || client_->serial != serial || client_->gone.load())
        return;
    connections_ = TakeNames(jack_port_get_connections(port_));
}

} // namespace quorvane
