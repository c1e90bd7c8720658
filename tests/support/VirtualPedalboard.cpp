// A four-button pedalboard for tests and benchmarks of the real program, preloaded into it with
// LD_PRELOAD; the program is not changed and does not know. SDL's virtual joysticks exist only
// inside the process that attaches them, so the attaching has to happen inside the program.
//
// - When the program starts SDL's joystick subsystem, a virtual joystick with four buttons is
//   attached (device index 0 on a machine without joysticks): detection finds a pedalboard.
// - QUORVANE_TEST_PEDALS names a FIFO. Each hex digit written to it is the state of the four
//   pedals (bit 0 pedal 1 ... bit 3 pedal 4). Other bytes are skipped. Nothing written: nothing
//   pressed. How the states are applied depends on the next point.
// - Without QUORVANE_TEST_EVENT_NODE the joystick has no event device and the program samples
//   it. Each state is then applied inside one of the program's own SDL_JoystickUpdate calls, at
//   most one per call, so every state written is seen by exactly one sample: "3" is two pedals
//   hit within one period, "1 3" pedal 2 joining a held pedal 1.
// - QUORVANE_TEST_EVENT_NODE names a FIFO that stands in for the pedalboard's event device: it is
//   the path SDL gives for the joystick (SDL_JoystickPath), and the pedalboard's own thread
//   applies the states as a foot would, each followed by the records evdev would give for it
//   (`struct input_event`: a key event per pedal that changed, then the report's end), which
//   wake the program. QUORVANE_TEST_PEDALS_TIMED=1 has the thread play the states the same way
//   without an event device, for a program that samples. The thread plays at realtime priority
//   (SCHED_FIFO 60) where the system allows it, so that a loaded machine delays no moment of
//   the script, as no load delays a foot. Played, between two states
//   QUORVANE_TEST_PEDALS_GAP_MS pass (default 50, longer than any chord window a test sets),
//   unless "+N" stands between them: then N ms (fractions allowed) after the one before.
//   "1 +3 3" is pedal 2 joining pedal 1 3 ms after it. As a real driver keeps what the device
//   told until the program reads it, the states played meanwhile reach SDL one by one, in
//   order, at the program's next SDL_JoystickUpdate: a tap made while the program was busy
//   still shows in SDL's button events. Played, "u" unplugs the pedalboard (it is
//   detached, and the event device tells the program as a real one's failed read would) and
//   "p" plugs it back in: a new virtual joystick of the same kind and name, all pedals up.
// - With QUORVANE_TEST_PEDALS_LOG naming a file, the attaching and each state applied, with its
//   CLOCK_MONOTONIC moment in ns, are logged there ("pedals 3 at 123456789"), so that the
//   program's own stderr stays its own. A failure to attach goes to stderr.
// - With QUORVANE_TEST_COUNTS naming a file, the number of states applied and the number of
//   MIDI messages the program put into its JACK output (jack_midi_event_reserve, called from its
//   JACK process callback) are written there when the program ends, and the number of the
//   program's SDL_JoystickUpdate calls: each is a reading of the buttons. Against what arrived at a
//   receiver, that tells a message the program never sent from one that JACK lost between two
//   clients. Also there: the forks the process made ("forks": libdbus's, starting a session bus
//   where none is given) and those made once a JACK client was asked for ("forks_beside_jack"),
//   when the program's join and libjack's threads run: a child forked while one of them holds a
//   lock (the allocator's) can wait for it forever. Only the process that started SDL's joystick
//   subsystem writes them, not a program it starts with the pedalboard still preloaded.
#include <SDL.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <linux/input.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPedals = 4;
constexpr int kPlayerPriority = 60;

SDL_Joystick* pedal = nullptr;
int pedalIndex = -1;
int control = -1;
// The event device's stand-in and the thread that plays the states into it.
std::string eventNode;
int eventWriter = -1;
// The states are played by the thread, not applied inside SDL_JoystickUpdate.
bool timed = false;
std::thread player;
std::atomic<bool> stopPlaying{false};
// Held while the pedals are set, so the subsystem's end cannot pull them away meanwhile.
std::mutex pedalLock;
std::FILE* journal = nullptr;
std::atomic<long> statesApplied{0};
std::atomic<long> updates{0};
std::atomic<long> reserved{0};
std::atomic<bool> joystickStarted{false};
std::atomic<bool> jackAsked{false};
std::atomic<long> forks{0};
std::atomic<long> forksBesideJack{0};
using Reserve = jack_midi_data_t* (*)(void*, jack_nframes_t, size_t);
Reserve realReserve = nullptr;

template <class Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

input_event Record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event record{};
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    record.input_event_sec = now.tv_sec;
    record.input_event_usec = now.tv_nsec / 1000;
    record.type = type;
    record.code = code;
    record.value = value;
    return record;
}

// One frame, its records up to the SYN_REPORT, in one write: evdev hands a reader the frame
// whole, so the program never wakes inside one (and a FIFO takes a write this small whole).
void WriteFrame(const std::vector<input_event>& frame) {
    const auto size = static_cast<ssize_t>(frame.size() * sizeof(input_event));
    if (write(eventWriter, frame.data(), static_cast<std::size_t>(size)) != size &&
        journal != nullptr)
        std::fprintf(journal, "virtual pedalboard: event records lost (errno %d)\n", errno);
}

// The state the pedals were last set to.
int applied = 0;
// Played, not yet taken in by the program's SDL (under pedalLock).
std::vector<int> played;

void SetButtons(int state) {
    for (int b = 0; b < kPedals; ++b)
        SDL_JoystickSetVirtualButton(pedal, b, (state >> b & 1) != 0 ? SDL_PRESSED : SDL_RELEASED);
}

// The pedals go to the state: at once, inside the program's SDL_JoystickUpdate; played, queued
// for the next one, and told through the event device as evdev would.
void Apply(int state) {
    const std::int64_t at = MonotonicNs();
    if (timed)
        played.push_back(state);
    else
        SetButtons(state);
    if (eventWriter >= 0) {
        std::vector<input_event> frame;
        for (int b = 0; b < kPedals; ++b)
            if (((state ^ applied) >> b & 1) != 0)
                frame.push_back(
                    Record(EV_KEY, static_cast<std::uint16_t>(BTN_TRIGGER + b), state >> b & 1));
        frame.push_back(Record(EV_SYN, SYN_REPORT, 0));
        WriteFrame(frame);
    }
    applied = state;
    ++statesApplied;
    if (journal != nullptr)
        std::fprintf(journal, "virtual pedalboard: pedals %X at %lld\n",
                     static_cast<unsigned>(state), static_cast<long long>(at));
}

void Unplug() {
    played.clear();
    SDL_JoystickClose(pedal);
    pedal = nullptr;
    SDL_JoystickDetachVirtual(pedalIndex);
    pedalIndex = -1;
    if (eventWriter >= 0)
        WriteFrame({Record(EV_SYN, SYN_REPORT, 0)});
    if (journal != nullptr)
        std::fprintf(journal, "virtual pedalboard: unplugged at %lld\n",
                     static_cast<long long>(MonotonicNs()));
}

void PlugIn() {
    pedalIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 0, kPedals, 0);
    if (pedalIndex >= 0)
        pedal = SDL_JoystickOpen(pedalIndex);
    applied = 0;
    if (journal != nullptr)
        std::fprintf(journal, "virtual pedalboard: plugged in at %lld%s\n",
                     static_cast<long long>(MonotonicNs()), pedal != nullptr ? "" : ", FAILED");
}

// Takes the next state from the FIFO, if one is waiting, and sets the buttons to it.
void ApplyNextState() {
    char c = 0;
    while (read(control, &c, 1) == 1) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            continue;
        Apply(std::stoi(std::string(1, c), nullptr, 16));
        return;
    }
}

void SleepUntil(std::int64_t ns) {
    const timespec until{static_cast<time_t>(ns / 1'000'000'000),
                         static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// The pedalboard's own thread: reads the script as it comes and plays it in time.
void Play(std::int64_t gapNs) {
    std::int64_t last = 0;     // when the last state was applied
    std::int64_t wait = gapNs; // from it to the next
    std::string number;        // of a "+N" being read
    bool inNumber = false;
    const auto endNumber = [&] {
        if (inNumber)
            wait = static_cast<std::int64_t>(std::strtod(number.c_str(), nullptr) * 1e6);
        inNumber = false;
        number.clear();
    };
    while (!stopPlaying.load()) {
        pollfd ready{control, POLLIN, 0};
        if (poll(&ready, 1, 20) <= 0)
            continue;
        char c = 0;
        if (read(control, &c, 1) != 1)
            continue;
        if (c == '+') {
            endNumber();
            inNumber = true;
            continue;
        }
        if (inNumber && (std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.')) {
            number += c;
            continue;
        }
        endNumber();
        const bool state = std::isxdigit(static_cast<unsigned char>(c)) != 0;
        if (!state && c != 'u' && c != 'p')
            continue;
        if (last != 0)
            SleepUntil(last + wait);
        {
            const std::lock_guard lock(pedalLock);
            last = MonotonicNs();
            if (c == 'u' && pedal != nullptr)
                Unplug();
            else if (c == 'p' && pedal == nullptr)
                PlugIn();
            else if (state && pedal != nullptr)
                Apply(std::stoi(std::string(1, c), nullptr, 16));
        }
        wait = gapNs;
    }
}

void StartPlaying() {
    const char* gap = std::getenv("QUORVANE_TEST_PEDALS_GAP_MS");
    const double gapMs = gap != nullptr && *gap != 0 ? std::strtod(gap, nullptr) : 50.0;
    stopPlaying = false;
    player = std::thread(Play, static_cast<std::int64_t>(gapMs * 1e6));
    // A foot is not held up by the machine's load, nor is a device's report cut in two: the
    // player keeps its moments at a realtime priority where the system allows it, above the
    // program's pedal thread and below a JACK server's threads; at normal priority otherwise.
    const sched_param param{.sched_priority = kPlayerPriority};
    pthread_setschedparam(player.native_handle(), SCHED_FIFO, &param);
}

void Attach() {
    pedalIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 0, kPedals, 0);
    if (pedalIndex >= 0)
        pedal = SDL_JoystickOpen(pedalIndex);
    if (pedal == nullptr) {
        std::fprintf(stderr, "virtual pedalboard: cannot attach: %s\n", SDL_GetError());
        return;
    }
    const char* node = std::getenv("QUORVANE_TEST_EVENT_NODE");
    eventNode = node != nullptr ? node : "";
    if (!eventNode.empty()) {
        // Read and write: it never blocks for want of a reader, and the program never sees its
        // end.
        eventWriter = open(eventNode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (eventWriter < 0)
            std::fprintf(stderr, "virtual pedalboard: cannot open %s (errno %d)\n",
                         eventNode.c_str(), errno);
    }
    const char* timedAsked = std::getenv("QUORVANE_TEST_PEDALS_TIMED");
    const bool played = !eventNode.empty() || (timedAsked != nullptr && *timedAsked == '1');
    if (const char* path = std::getenv("QUORVANE_TEST_PEDALS"); path != nullptr && *path != 0) {
        // Non-blocking: a FIFO without a writer yet must not hold up the program's start-up.
        // The player reads it read-write, so the end of one writer does not wake it without end.
        control = open(path, (played ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (control < 0)
            std::fprintf(stderr, "virtual pedalboard: cannot open %s (errno %d)\n", path, errno);
    }
    if (journal != nullptr)
        std::fprintf(journal, "virtual pedalboard: attached at device index %d%s\n", pedalIndex,
                     !eventNode.empty() ? ", with an event device"
                     : played           ? ", played in time"
                                        : "");
    timed = played && control >= 0;
    if (timed)
        StartPlaying();
}

__attribute__((constructor)) void Install() {
    if (const char* path = std::getenv("QUORVANE_TEST_PEDALS_LOG")) {
        journal = std::fopen(path, "a");
        if (journal != nullptr)
            std::setvbuf(journal, nullptr, _IOLBF, 0);
    }
    // Looked up here, not on JACK's realtime thread; null in a process without libjack.
    realReserve = Next<Reserve>("jack_midi_event_reserve");
}

__attribute__((destructor)) void WriteCounts() {
    const char* path = std::getenv("QUORVANE_TEST_COUNTS");
    if (path == nullptr || !joystickStarted)
        return;
    if (std::FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "states %ld\nreserved %ld\nupdates %ld\nforks %ld\nforks_beside_jack %ld\n",
                     statesApplied.load(), reserved.load(), updates.load(), forks.load(),
                     forksBesideJack.load());
        std::fclose(f);
    }
}

} // namespace

extern "C" int SDL_InitSubSystem(Uint32 flags) {
    static const auto real = Next<int (*)(Uint32)>("SDL_InitSubSystem");
    const int result = real(flags);
    if (result == 0 && (flags & SDL_INIT_JOYSTICK) != 0) {
        joystickStarted = true;
        if (pedal == nullptr)
            Attach();
    }
    return result;
}

// The subsystem's end closes every joystick: give ours back first so nothing dangles.
extern "C" void SDL_QuitSubSystem(Uint32 flags) {
    static const auto real = Next<void (*)(Uint32)>("SDL_QuitSubSystem");
    if ((flags & SDL_INIT_JOYSTICK) != 0 && (pedal != nullptr || player.joinable())) {
        stopPlaying = true;
        if (player.joinable())
            player.join();
        const std::lock_guard lock(pedalLock);
        if (eventWriter >= 0)
            close(eventWriter);
        eventWriter = -1;
        if (pedal != nullptr)
            SDL_JoystickClose(pedal);
        pedal = nullptr;
        if (pedalIndex >= 0)
            SDL_JoystickDetachVirtual(pedalIndex);
        pedalIndex = -1;
        if (control >= 0)
            close(control);
        control = -1;
    }
    real(flags);
}

extern "C" void SDL_JoystickUpdate(void) {
    static const auto real = Next<void (*)()>("SDL_JoystickUpdate");
    updates.fetch_add(1, std::memory_order_relaxed);
    if (pedal != nullptr && control >= 0 && !timed)
        ApplyNextState();
    if (timed) {
        // One update each, so that each state reaches SDL's own, its events in order.
        const std::lock_guard lock(pedalLock);
        for (const int state : played)
            if (pedal != nullptr) {
                SetButtons(state);
                real();
            }
        played.clear();
    }
    real();
}

// The pedalboard's event device, where it has one.
extern "C" const char* SDL_JoystickPath(SDL_Joystick* joystick) {
    static const auto real = Next<const char* (*)(SDL_Joystick*)>("SDL_JoystickPath");
    const std::lock_guard lock(pedalLock);
    if (eventWriter >= 0 && pedal != nullptr && joystick != nullptr &&
        SDL_JoystickInstanceID(joystick) == SDL_JoystickInstanceID(pedal))
        return eventNode.c_str();
    return real(joystick);
}

extern "C" jack_midi_data_t* jack_midi_event_reserve(void* port_buffer, jack_nframes_t time,
                                                     size_t data_size) {
    jack_midi_data_t* data = realReserve(port_buffer, time, data_size);
    if (data != nullptr)
        reserved.fetch_add(1, std::memory_order_relaxed);
    return data;
}

extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options,
                                           jack_status_t* status, ...) {
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const auto real = Next<Open>("jack_client_open");
    jackAsked = true;
    if ((options & JackServerName) == 0)
        return real(name, options, status);
    va_list rest;
    va_start(rest, status);
    const char* server = va_arg(rest, const char*);
    va_end(rest);
    return real(name, options, status, server);
}

// Counted before the real one: nothing of this runs in the child.
extern "C" pid_t fork() {
    static const auto real = Next<pid_t (*)()>("fork");
    forks.fetch_add(1);
    if (jackAsked)
        forksBesideJack.fetch_add(1);
    return real();
}
