#include "JackReceiver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <mutex>
#include <signal.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quorvane::test {

std::int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

namespace {
// What the process thread writes into the ring buffer in front of each message's bytes.
struct Header {
    std::int64_t monotonicNs;
    std::int64_t frameNs;
    std::uint32_t frame;
    std::uint32_t offset;
    std::uint32_t size;
};
constexpr std::size_t kRingBytes = 1 << 22;
// Cycles whose beginning is kept (CycleBeganAt): several hundred milliseconds at any period.
constexpr std::size_t kCyclesKept = 256;
// Cycles kept in the record of every cycle (Cycles()): 11 s at 64 frames a period, 170 s at 1024.
constexpr std::size_t kCycleRecord = 8192;
// When the server began one cycle: written by the process thread, the moment before the frame,
// so that a reader that finds the frame it asks for, and finds it again after reading the
// moment, has that cycle's moment.
struct CycleBegin {
    std::atomic<std::int64_t> monotonicNs{0};
    std::atomic<jack_nframes_t> frame{0};
};
} // namespace

// The process thread runs at realtime priority and must never wait for a test thread (one
// preempted while holding a lock would make the receiver miss its cycle): it only writes into
// a lock-free ring buffer, and readers move the messages out under their own lock.
struct JackReceiver::State {
    jack_client_t* client = nullptr;
    jack_port_t* input = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    std::atomic<bool> alive{true};
    std::atomic<std::uint64_t> overflows{0};
    std::atomic<std::uint64_t> xruns{0};
    // The first frame of the cycle the process thread is in or was last in.
    std::atomic<jack_nframes_t> cycleStart{0};
    std::array<CycleBegin, kCyclesKept> cycleBegins{};
    std::atomic<std::size_t> cyclesSeen{0};
    // Each cycle the process thread ran, in order, one word so that a reader never sees half of
    // one: its first frame in the low 32 bits, the events its buffer counted in the next 16 and
    // those it could not read in the top 16.
    std::array<std::atomic<std::uint64_t>, kCycleRecord> cycleRecord{};
    // Cycles the process thread did not run in, told by a first frame that did not follow on
    // from the previous cycle's end; and cycles run twice (a first frame seen again).
    std::atomic<std::uint64_t> cyclesMissed{0};
    std::atomic<std::uint64_t> cyclesRepeated{0};
    // Events a cycle counted and could not read.
    std::atomic<std::uint64_t> eventsUnread{0};
    jack_nframes_t nextStart = 0; // the process thread's own
    mutable std::mutex mutex;
    mutable std::vector<ReceivedMessage> messages;
    std::vector<std::string> clientsJoined; // under mutex

    // On libjack's notification thread, never the process thread.
    static void ClientRegistration(const char* name, int registered, void* arg) {
        auto* self = static_cast<State*>(arg);
        if (registered == 0)
            return;
        std::lock_guard lock(self->mutex);
        self->clientsJoined.emplace_back(name);
    }

    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<State*>(arg);
        const jack_nframes_t cycleStart = jack_last_frame_time(self->client);
        const std::int64_t now = MonotonicNs();
        // The server began the cycle at most one frame before the whole frames it says passed.
        const std::int64_t frameNs =
            1'000'000'000 / std::max<jack_nframes_t>(jack_get_sample_rate(self->client), 1);
        const std::int64_t beganNs =
            now - (std::int64_t{jack_frames_since_cycle_start(self->client)} + 1) * frameNs;
        CycleBegin& begin =
            self->cycleBegins[self->cyclesSeen.fetch_add(1, std::memory_order_release) %
                              kCyclesKept];
        begin.frame.store(cycleStart - 1);
        begin.monotonicNs.store(beganNs);
        begin.frame.store(cycleStart);
        self->cycleStart.store(cycleStart);
        void* buffer = jack_port_get_buffer(self->input, frames);
        const jack_nframes_t count = jack_midi_get_event_count(buffer);
        const std::size_t seen = self->cyclesSeen.load(std::memory_order_relaxed) - 1;
        if (seen > 0) {
            const auto ahead = static_cast<std::int32_t>(cycleStart - self->nextStart);
            if (ahead > 0)
                self->cyclesMissed.fetch_add((static_cast<std::uint32_t>(ahead) + frames - 1) /
                                                 frames,
                                             std::memory_order_relaxed);
            else if (ahead < 0)
                self->cyclesRepeated.fetch_add(1, std::memory_order_relaxed);
        }
        self->nextStart = cycleStart + frames;
        std::uint64_t unread = 0;
        const auto record = [&] {
            self->cycleRecord[seen % kCycleRecord].store(
                std::min<std::uint64_t>(unread, 0xffff) << 48 |
                    std::min<std::uint64_t>(count, 0xffff) << 32 | cycleStart,
                std::memory_order_release);
        };
        if (count == 0) {
            record();
            return 0;
        }
        // JACK's clock (CLOCK_MONOTONIC_RAW on jack2, another on PipeWire) against this one.
        const std::int64_t jackToMonotonicNs =
            now - static_cast<std::int64_t>(jack_get_time()) * 1000;
        for (jack_nframes_t i = 0; i < count; ++i) {
            jack_midi_event_t event{};
            // Fails when the buffer changed under the reader: the sender ran its next cycle
            // while this one still read the last.
            if (jack_midi_event_get(&event, buffer, i) != 0) {
                ++unread;
                continue;
            }
            const jack_nframes_t frame = cycleStart + event.time;
            const std::int64_t eventNs =
                static_cast<std::int64_t>(jack_frames_to_time(self->client, frame)) * 1000 +
                jackToMonotonicNs;
            const Header header{now, eventNs, frame, event.time,
                                static_cast<std::uint32_t>(event.size)};
            if (jack_ringbuffer_write_space(self->ring) < sizeof header + event.size) {
                self->overflows.fetch_add(1);
                continue;
            }
            jack_ringbuffer_write(self->ring, reinterpret_cast<const char*>(&header),
                                  sizeof header);
            jack_ringbuffer_write(self->ring, reinterpret_cast<const char*>(event.buffer),
                                  event.size);
        }
        if (unread > 0)
            self->eventsUnread.fetch_add(unread, std::memory_order_relaxed);
        record();
        return 0;
    }

    static int Xrun(void* arg) {
        static_cast<State*>(arg)->xruns.fetch_add(1);
        return 0;
    }

    // On the thread libjack tells the server's end on (its news thread, on jackd2).
    static void Shutdown(jack_status_t, const char*, void* arg) {
        static_cast<State*>(arg)->MarkGone();
    }
    static void PlainShutdown(void* arg) { static_cast<State*>(arg)->MarkGone(); }
    std::atomic<pid_t> goneTellingThread{0};
    void MarkGone() {
        goneTellingThread.store(static_cast<pid_t>(syscall(SYS_gettid)));
        alive.store(false);
    }
    bool GoneTellingThreadEnded() const {
        const pid_t tid = goneTellingThread.load();
        return tid == 0 || (syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH);
    }

    // Moves what the process thread wrote into messages; the caller holds the mutex.
    // A message is taken only once its header and all its bytes are in: the process thread
    // writes them one after the other, so the header alone may already be readable.
    void Drain() const {
        Header header{};
        while (jack_ringbuffer_read_space(ring) >= sizeof header) {
            jack_ringbuffer_peek(ring, reinterpret_cast<char*>(&header), sizeof header);
            if (jack_ringbuffer_read_space(ring) < sizeof header + header.size)
                break;
            jack_ringbuffer_read_advance(ring, sizeof header);
            ReceivedMessage m;
            m.bytes.resize(header.size);
            jack_ringbuffer_read(ring, reinterpret_cast<char*>(m.bytes.data()), header.size);
            m.monotonicNs = header.monotonicNs;
            m.frameNs = header.frameNs;
            m.frame = header.frame;
            m.offset = header.offset;
            messages.push_back(std::move(m));
        }
    }
};

JackReceiver::JackReceiver(const std::string& clientName) : state_(std::make_shared<State>()) {
    state_->ring = jack_ringbuffer_create(kRingBytes);
    // Touched once here, so all its pages are resident from the start: in a long run the
    // process's memory then shows what the code under test holds, not this ring being written
    // through for the first time (a header and the bytes of each message, 4 MiB before it
    // wraps).
    std::memset(state_->ring->buf, 0, state_->ring->size);
    // A server that answers but errs (JackServerError) does so while another server on the
    // machine starts or stops (they share one registry): asked again, it lets the client in.
    jack_status_t status{};
    for (int attempt = 0; attempt < 20; ++attempt) {
        state_->client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        if (state_->client || (status & JackServerError) == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!state_->client) {
        jack_ringbuffer_free(state_->ring);
        throw std::runtime_error("JackReceiver: no JACK server to join");
    }
    state_->input = jack_port_register(state_->client, "input", JACK_DEFAULT_MIDI_TYPE,
                                       JackPortIsInput | JackPortIsTerminal, 0);
    jack_set_process_callback(state_->client, &State::Process, state_.get());
    // Both: jackd2 calls only the info callback when both are set, PipeWire (0.3.65) only the
    // plain one.
    jack_on_info_shutdown(state_->client, &State::Shutdown, state_.get());
    jack_on_shutdown(state_->client, &State::PlainShutdown, state_.get());
    jack_set_xrun_callback(state_->client, &State::Xrun, state_.get());
    jack_set_client_registration_callback(state_->client, &State::ClientRegistration, state_.get());
    if (!state_->input || jack_activate(state_->client) != 0) {
        jack_client_close(state_->client);
        jack_ringbuffer_free(state_->ring);
        throw std::runtime_error("JackReceiver: cannot register or activate the input port");
    }
}

JackReceiver::~JackReceiver() {
    if (state_->alive.load()) {
        jack_client_close(state_->client);
        jack_ringbuffer_free(state_->ring);
        return;
    }
    // The server went away. jackd2's jack_client_close cancels the client's news thread; one
    // cancelled while it still tells the end can leave libjack's lock held, and the close (and
    // every later one) waits for good. So the close waits for that thread to end, and runs on a
    // thread of its own: a close that still does not return is left with the state it uses.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!state_->GoneTellingThreadEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto closed = std::make_shared<std::atomic<bool>>(false);
    std::thread([state = state_, closed] {
        jack_client_close(state->client);
        jack_ringbuffer_free(state->ring);
        closed->store(true);
    }).detach();
    while (!closed->load() && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(1))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string JackReceiver::ClientName() const {
    return jack_get_client_name(state_->client);
}

std::string JackReceiver::InputPortName() const {
    return jack_port_name(state_->input);
}

bool JackReceiver::ConnectFrom(const std::string& sourcePort) {
    return Connect(sourcePort, InputPortName());
}

bool JackReceiver::Connect(const std::string& source, const std::string& destination) {
    jack_connect(state_->client, source.c_str(), destination.c_str());
    return IsConnected(source, destination);
}

bool JackReceiver::Disconnect(const std::string& source, const std::string& destination) {
    jack_disconnect(state_->client, source.c_str(), destination.c_str());
    return !IsConnected(source, destination);
}

bool JackReceiver::IsConnected(const std::string& source, const std::string& destination) const {
    jack_port_t* port = jack_port_by_name(state_->client, source.c_str());
    return port && jack_port_connected_to(port, destination.c_str()) != 0;
}

namespace {
std::vector<std::string> MidiPorts(jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
    for (const char** p = ports; p && *p; ++p)
        names.emplace_back(*p);
    jack_free(ports);
    return names;
}
} // namespace

std::vector<std::string> JackReceiver::MidiInputPorts() const {
    return MidiPorts(state_->client, JackPortIsInput);
}

std::vector<std::string> JackReceiver::MidiOutputPorts() const {
    return MidiPorts(state_->client, JackPortIsOutput);
}

int JackReceiver::InputDeviceNumber() const {
    const std::vector<std::string> inputs = MidiInputPorts();
    const auto found = std::find(inputs.begin(), inputs.end(), InputPortName());
    return found == inputs.end() ? -1 : static_cast<int>(found - inputs.begin());
}

bool JackReceiver::WaitForPort(const std::string& fullName,
                               std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!jack_port_by_name(state_->client, fullName.c_str())) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<ReceivedMessage> JackReceiver::Messages() const {
    std::lock_guard lock(state_->mutex);
    state_->Drain();
    return state_->messages;
}

std::vector<std::vector<std::uint8_t>> JackReceiver::Bytes() const {
    std::lock_guard lock(state_->mutex);
    state_->Drain();
    std::vector<std::vector<std::uint8_t>> bytes;
    bytes.reserve(state_->messages.size());
    for (const auto& m : state_->messages)
        bytes.push_back(m.bytes);
    return bytes;
}

std::size_t JackReceiver::Count() const {
    std::lock_guard lock(state_->mutex);
    state_->Drain();
    return state_->messages.size();
}

bool JackReceiver::WaitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    // Polling keeps the process thread free of any wake-up duty; the stamps are taken there,
    // so the poll interval does not enter measured times.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (Count() >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

std::vector<ReceivedMessage> JackReceiver::TakeMessages() {
    std::lock_guard lock(state_->mutex);
    state_->Drain();
    return std::exchange(state_->messages, {});
}

void JackReceiver::Clear() {
    std::lock_guard lock(state_->mutex);
    state_->Drain();
    state_->messages.clear();
}

std::uint64_t JackReceiver::Overflows() const {
    return state_->overflows.load();
}

std::uint64_t JackReceiver::Xruns() const {
    return state_->xruns.load();
}

bool JackReceiver::ServerAlive() const {
    return state_->alive.load();
}

std::int64_t JackReceiver::PeriodNs() const {
    return std::int64_t{jack_get_buffer_size(state_->client)} * 1'000'000'000 /
           jack_get_sample_rate(state_->client);
}

std::uint32_t JackReceiver::PeriodFrames() const {
    return jack_get_buffer_size(state_->client);
}

std::uint32_t JackReceiver::FrameAt(std::int64_t monotonicNs) const {
    // Counted back from the frame now: PipeWire's jack_time_to_frames() is wrong for a time
    // before the current cycle.
    const jack_nframes_t frameNow = jack_frame_time(state_->client);
    const double ageSeconds = static_cast<double>(MonotonicNs() - monotonicNs) / 1e9;
    return frameNow - static_cast<std::uint32_t>(static_cast<std::int32_t>(
                          std::llround(ageSeconds * jack_get_sample_rate(state_->client))));
}

std::uint32_t JackReceiver::CycleStartFrame() const {
    return state_->cycleStart.load();
}

std::int32_t JackReceiver::FramesSinceCycleStart() const {
    // On the frame clock FrameAt() counts on, not jack_frames_since_cycle_start(): that one
    // counts from the moment the cycle's callback began, which a loaded dummy driver puts up to
    // a millisecond away from where the frame clock starts the cycle.
    return static_cast<std::int32_t>(jack_frame_time(state_->client) - CycleStartFrame());
}

std::optional<std::int64_t> JackReceiver::CycleBeganAt(std::uint32_t startFrame,
                                                       std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (const CycleBegin& begin : state_->cycleBegins) {
            if (begin.frame.load() != startFrame)
                continue;
            const std::int64_t ns = begin.monotonicNs.load();
            if (begin.frame.load() == startFrame)
                return ns;
        }
        if (static_cast<std::int32_t>(CycleStartFrame() - startFrame) > 0)
            return std::nullopt; // passed, and not kept: the receiver missed that cycle
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::vector<ReceiverCycle> JackReceiver::Cycles() const {
    const std::size_t seen = state_->cyclesSeen.load(std::memory_order_acquire);
    // The slot the process thread may be writing now is left out, and so is one it may reach
    // while this reads.
    const std::size_t kept = std::min(seen, kCycleRecord - 2);
    std::vector<ReceiverCycle> cycles;
    cycles.reserve(kept);
    for (std::size_t i = seen - kept; i + 1 < seen; ++i) {
        const std::uint64_t word =
            state_->cycleRecord[i % kCycleRecord].load(std::memory_order_acquire);
        cycles.push_back({static_cast<std::uint32_t>(word),
                          static_cast<std::uint32_t>(word >> 32 & 0xffff),
                          static_cast<std::uint32_t>(word >> 48)});
    }
    return cycles;
}

std::uint64_t JackReceiver::CyclesMissed() const {
    return state_->cyclesMissed.load(std::memory_order_relaxed);
}

std::uint64_t JackReceiver::CyclesRepeated() const {
    return state_->cyclesRepeated.load(std::memory_order_relaxed);
}

std::uint64_t JackReceiver::EventsUnread() const {
    return state_->eventsUnread.load(std::memory_order_relaxed);
}

std::vector<std::string> JackReceiver::ClientsJoined() const {
    std::lock_guard lock(state_->mutex);
    return state_->clientsJoined;
}

} // namespace quorvane::test
