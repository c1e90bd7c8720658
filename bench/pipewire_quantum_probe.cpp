// Two plain JACK clients that show from outside what PipeWire's libjack does with a client's
// stated period, for bench/pipewire_latency_proof.sh. Times are CLOCK_MONOTONIC seconds, so the
// lines of both (and of other processes) can be set side by side.
//
//   pipewire_quantum_probe watch NAME SECONDS
//       A synthesizer's shape (a MIDI input, an audio output) that prints the frames of its first
//       cycle and of every cycle whose frames differ from the one before: the quantum in force.
//       It states no need and does not hold the quantum (node.lock-quantum=false, unless the
//       environment's PIPEWIRE_PROPS says otherwise), so it only watches; it ends after SECONDS.
//   pipewire_quantum_probe client NAME STEP...
//       A MIDI sender run step by step:
//         ask=N/D       the next open states the need N/D (PIPEWIRE_LATENCY in the environment
//                       for the open only; a PIPEWIRE_LATENCY already there is kept)
//         props=TEXT    PIPEWIRE_PROPS=TEXT for the next open only (the variable's value
//                       replaced, {} after the open)
//         open          opens, registers the port midi_out, activates; prints how long that
//                       took and what jack_get_buffer_size said before the activation
//         connect=PORT  connects midi_out to PORT
//         bufsize=N     jack_set_buffer_size(N)
//         period        prints jack_get_buffer_size and jack_get_sample_rate
//         sleep=S       waits S seconds
//         close         closes the client
//       Its lines begin with client(NAME):. At the end it prints the CPU time the process used.
//   pipewire_quantum_probe now
//       Prints the time, to mark a moment among the others' lines.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <time.h>

namespace {

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The watcher's cycles, from the process thread to the main thread: a change of frames is one
// entry, written before the count that publishes it.
struct Change {
    double at;
    jack_nframes_t frames;
};
constexpr int kMaxChanges = 4096;

struct Watcher {
    jack_port_t* midiIn = nullptr;
    jack_port_t* audioOut = nullptr;
    Change changes[kMaxChanges];
    std::atomic<int> changeCount{0};
    std::atomic<long> cycles{0};
    jack_nframes_t last = 0;

    static int Process(jack_nframes_t frames, void* self) {
        auto* w = static_cast<Watcher*>(self);
        std::memset(jack_port_get_buffer(w->audioOut, frames), 0, frames * sizeof(float));
        w->cycles.fetch_add(1);
        const int n = w->changeCount.load();
        if (frames != w->last && n < kMaxChanges) {
            w->changes[n] = {Now(), frames};
            w->changeCount.store(n + 1);
            w->last = frames;
        }
        return 0;
    }
};

int Watch(const char* name, double seconds) {
    // Set before any thread of this process runs.
    if (!std::getenv("PIPEWIRE_PROPS"))
        setenv("PIPEWIRE_PROPS", "node.lock-quantum=false", 1);
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
    if (!client) {
        std::fprintf(stderr, "watch: no JACK server (status 0x%x)\n", status);
        return 1;
    }
    static Watcher w;
    w.midiIn = jack_port_register(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    w.audioOut = jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, &Watcher::Process, &w);
    if (!w.midiIn || !w.audioOut || jack_activate(client) != 0) {
        std::fprintf(stderr, "watch: the client could not be set up\n");
        return 1;
    }
    std::printf("%.3f watch: %s up on libjack %s\n", Now(), jack_get_client_name(client),
                jack_get_version_string());
    const double end = Now() + seconds;
    int shown = 0;
    while (Now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (const int n = w.changeCount.load(); shown < n; ++shown)
            std::printf("%.3f watch: frames %u\n", w.changes[shown].at, w.changes[shown].frames);
    }
    std::printf("%.3f watch: end, %ld cycles in %.1f s\n", Now(), w.cycles.load(), seconds);
    jack_client_close(client);
    return 0;
}

int SenderProcess(jack_nframes_t frames, void* port) {
    jack_midi_clear_buffer(jack_port_get_buffer(static_cast<jack_port_t*>(port), frames));
    return 0;
}

int Client(const char* name, int steps, char** step) {
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::string ask;
    std::string props;
    // Each line names the client, so that two of them can share a log.
    const std::string tag = std::string("client(") + name + ")";
    for (int i = 0; i < steps; ++i) {
        const std::string_view s = step[i];
        const auto value = [&s](std::string_view key) -> const char* {
            return s.substr(0, key.size()) == key ? s.data() + key.size() : nullptr;
        };
        if (const char* v = value("ask=")) {
            ask = v;
        } else if (const char* v = value("props=")) {
            props = v;
        } else if (s == "open") {
            // The user's own need stays: only a missing one is stated, and only for this open.
            const bool users = std::getenv("PIPEWIRE_LATENCY") != nullptr;
            const bool stating = !ask.empty() && !users;
            if (stating)
                setenv("PIPEWIRE_LATENCY", ask.c_str(), 1);
            if (!props.empty())
                setenv("PIPEWIRE_PROPS", props.c_str(), 1);
            jack_status_t status{};
            const double openedFrom = Now();
            client = jack_client_open(name, JackNoStartServer, &status);
            if (stating)
                unsetenv("PIPEWIRE_LATENCY");
            if (!props.empty())
                setenv("PIPEWIRE_PROPS", "{}", 1);
            if (!client) {
                std::fprintf(stderr, "client: no JACK server (status 0x%x)\n", status);
                return 1;
            }
            // Before the activation libjack tells the need the open took, not the graph's.
            const jack_nframes_t inactive = jack_get_buffer_size(client);
            port =
                jack_port_register(client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
            jack_set_process_callback(client, &SenderProcess, port);
            if (!port || jack_activate(client) != 0) {
                std::fprintf(stderr, "client: the client could not be set up\n");
                return 1;
            }
            const double openedIn = Now() - openedFrom;
            // The user's PIPEWIRE_LATENCY is applied after PIPEWIRE_PROPS, so it wins over both.
            const std::string stated = stating          ? ask
                                       : users          ? "the user's PIPEWIRE_LATENCY"
                                       : !props.empty() ? "PIPEWIRE_PROPS=" + props
                                                        : "nothing";
            std::printf("%.3f %s: opened %s in %.1f ms, stating %s (jack_get_buffer_size %u "
                        "before the activation)\n",
                        Now(), tag.c_str(), jack_get_client_name(client), 1000 * openedIn,
                        stated.c_str(), inactive);
            ask.clear();
            props.clear();
        } else if (const char* v = value("connect=")) {
            std::printf("%.3f %s: connect to %s: %d\n", Now(), tag.c_str(), v,
                        jack_connect(client, jack_port_name(port), v));
        } else if (const char* v = value("bufsize=")) {
            const auto frames = static_cast<jack_nframes_t>(std::strtoul(v, nullptr, 10));
            std::printf("%.3f %s: jack_set_buffer_size(%u): %d\n", Now(), tag.c_str(), frames,
                        jack_set_buffer_size(client, frames));
        } else if (s == "period") {
            std::printf("%.3f %s: jack_get_buffer_size %u, jack_get_sample_rate %u\n", Now(),
                        tag.c_str(), jack_get_buffer_size(client), jack_get_sample_rate(client));
        } else if (const char* v = value("sleep=")) {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::strtod(v, nullptr)));
        } else if (s == "close") {
            jack_client_close(client);
            client = nullptr;
            std::printf("%.3f %s: closed\n", Now(), tag.c_str());
        } else {
            std::fprintf(stderr, "client: unknown step %s\n", step[i]);
            return 2;
        }
    }
    if (client)
        jack_client_close(client);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %s: CPU %.3f s\n", Now(), tag.c_str(),
                static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 2 && std::string_view(argv[1]) == "now")
        return std::printf("%.3f\n", Now()) < 0;
    if (argc == 4 && std::string_view(argv[1]) == "watch")
        return Watch(argv[2], std::strtod(argv[3], nullptr));
    if (argc >= 3 && std::string_view(argv[1]) == "client")
        return Client(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr, "usage: %s watch NAME SECONDS | client NAME STEP... | now\n", argv[0]);
    return 2;
}
