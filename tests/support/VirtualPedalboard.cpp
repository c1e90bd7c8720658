// A four-button pedalboard for tests and benchmarks of the real program, preloaded into it with
// LD_PRELOAD; the program is not changed and does not know. SDL's virtual joysticks exist only
// inside the process that attaches them, so the attaching has to happen inside the program.
//
// - When the program starts SDL's joystick subsystem, a virtual joystick with four buttons is
//   attached (device index 0 on a machine without joysticks): detection finds a pedalboard.
// - QUORVANE_TEST_PEDALS names a FIFO. Each hex digit written to it is the state of the four
//   pedals (bit 0 pedal 1 ... bit 3 pedal 4), applied inside one of the program's own
//   SDL_JoystickUpdate calls, at most one per call. The capture calls it once per sample, so
//   every state written is seen by exactly one sample: "3" is two pedals hit within one period,
//   "1 3" pedal 2 joining a held pedal 1. Other bytes are skipped. Nothing written: nothing
//   pressed.
// - With QUORVANE_TEST_PEDALS_LOG naming a file, the attaching and each state applied are logged
//   there, so that the program's own stderr stays its own. A failure to attach goes to stderr.
// - With QUORVANE_TEST_COUNTS naming a file, the number of states applied and the number of
//   MIDI messages the program put into its JACK output (jack_midi_event_reserve, called
//   from its process callback) are written there when the program ends. Against what
//   arrived at a receiver, that tells a message the program never sent from one that JACK lost
//   between two clients.
#include <SDL.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <jack/midiport.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kPedals = 4;

SDL_Joystick* pedal = nullptr;
int pedalIndex = -1;
int control = -1;
std::FILE* journal = nullptr;
long statesApplied = 0;
std::atomic<long> reserved{0};
using Reserve = jack_midi_data_t* (*)(void*, jack_nframes_t, size_t);
Reserve realReserve = nullptr;

template <class Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void Attach() {
    pedalIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 0, kPedals, 0);
    if (pedalIndex >= 0)
        pedal = SDL_JoystickOpen(pedalIndex);
    if (pedal == nullptr) {
        std::fprintf(stderr, "virtual pedalboard: cannot attach: %s\n", SDL_GetError());
        return;
    }
    if (const char* path = std::getenv("QUORVANE_TEST_PEDALS")) {
        // Non-blocking: a FIFO without a writer yet must not hold up the program's start-up.
        control = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (control < 0)
            std::fprintf(stderr, "virtual pedalboard: cannot open %s (errno %d)\n", path, errno);
    }
    if (journal != nullptr)
        std::fprintf(journal, "virtual pedalboard: attached at device index %d\n", pedalIndex);
}

// Takes the next state from the FIFO, if one is waiting, and sets the buttons to it.
void ApplyNextState() {
    char c = 0;
    while (read(control, &c, 1) == 1) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            continue;
        const int state = std::stoi(std::string(1, c), nullptr, 16);
        for (int b = 0; b < kPedals; ++b)
            SDL_JoystickSetVirtualButton(pedal, b,
                                         (state >> b & 1) != 0 ? SDL_PRESSED : SDL_RELEASED);
        ++statesApplied;
        if (journal != nullptr)
            std::fprintf(journal, "virtual pedalboard: pedals %X\n", static_cast<unsigned>(state));
        return;
    }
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
    if (path == nullptr)
        return;
    if (std::FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "states %ld\nreserved %ld\n", statesApplied, reserved.load());
        std::fclose(f);
    }
}

} // namespace

extern "C" int SDL_InitSubSystem(Uint32 flags) {
    static const auto real = Next<int (*)(Uint32)>("SDL_InitSubSystem");
    const int result = real(flags);
    if (result == 0 && (flags & SDL_INIT_JOYSTICK) != 0 && pedal == nullptr)
        Attach();
    return result;
}

// The subsystem's end closes every joystick: give ours back first so nothing dangles.
extern "C" void SDL_QuitSubSystem(Uint32 flags) {
    static const auto real = Next<void (*)(Uint32)>("SDL_QuitSubSystem");
    if ((flags & SDL_INIT_JOYSTICK) != 0 && pedal != nullptr) {
        SDL_JoystickClose(pedal);
        pedal = nullptr;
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
    if (pedal != nullptr && control >= 0)
        ApplyNextState();
    real();
}

extern "C" jack_midi_data_t* jack_midi_event_reserve(void* port_buffer, jack_nframes_t time,
                                                     size_t data_size) {
    jack_midi_data_t* data = realReserve(port_buffer, time, data_size);
    if (data != nullptr)
        reserved.fetch_add(1, std::memory_order_relaxed);
    return data;
}
