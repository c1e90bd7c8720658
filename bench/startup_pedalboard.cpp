// A stand-in pedalboard for measuring the real program (bench/startup.sh), preloaded into it with
// LD_PRELOAD; the program itself is not changed and does not know. This machine has no joystick
// and no uinput, and SDL's virtual joysticks exist only inside the process that attaches them,
// so the attaching has to happen inside the program.
//
// - When the program starts SDL's joystick subsystem, a virtual joystick with four buttons is
//   attached at device index 0: detection finds a pedalboard and shows no start-up box.
// - On SIGUSR1 it starts pressing pedal 1, QUORVANE_STARTUP_PRESSES times (default 0): down
//   before one of the capture's samples, up before the next. It does so inside the capture's own
//   SDL_JoystickUpdate calls, on the program's GUI thread, so nothing runs beside the program.
// - It counts the presses it made and the MIDI messages that RtMidi put into the program's JACK
//   output (jack_midi_event_reserve, called from RtMidi's process callback), and writes both to
//   the file named by QUORVANE_STARTUP_COUNTS when the program ends. Against the messages that
//   arrived at the receiver, that tells a message the program never sent from one that JACK lost
//   between the two clients.
#include <SDL.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <jack/midiport.h>

namespace {

SDL_Joystick* pedal = nullptr;
int pedalIndex = -1;
volatile std::sig_atomic_t pressing = 0;
long remaining = 0;
bool down = false;
long made = 0;
std::atomic<long> reserved{0};
using Reserve = jack_midi_data_t* (*)(void*, jack_nframes_t, size_t);
Reserve realReserve = nullptr;

template <class Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

void OnStartPressing(int) {
    pressing = 1;
}

__attribute__((constructor)) void Install() {
    if (const char* n = std::getenv("QUORVANE_STARTUP_PRESSES"))
        remaining = std::strtol(n, nullptr, 10);
    struct sigaction action {};
    action.sa_handler = OnStartPressing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    // Looked up here, not on JACK's realtime thread.
    realReserve = Next<Reserve>("jack_midi_event_reserve");
}

__attribute__((destructor)) void WriteCounts() {
    const char* path = std::getenv("QUORVANE_STARTUP_COUNTS");
    if (path == nullptr)
        return;
    if (std::FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "presses %ld\nreserved %ld\n", made, reserved.load());
        std::fclose(f);
    }
}

} // namespace

extern "C" int SDL_InitSubSystem(Uint32 flags) {
    static const auto real = Next<int (*)(Uint32)>("SDL_InitSubSystem");
    const int result = real(flags);
    if (result == 0 && (flags & SDL_INIT_JOYSTICK) != 0 && pedal == nullptr) {
        pedalIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 0, 4, 0);
        if (pedalIndex >= 0)
            pedal = SDL_JoystickOpen(pedalIndex);
    }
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
    }
    real(flags);
}

extern "C" void SDL_JoystickUpdate(void) {
    static const auto real = Next<void (*)()>("SDL_JoystickUpdate");
    if (pressing != 0 && pedal != nullptr && remaining > 0) {
        down = !down;
        SDL_JoystickSetVirtualButton(pedal, 0, down ? SDL_PRESSED : SDL_RELEASED);
        if (down)
            ++made;
        else
            --remaining;
    }
    real();
}

extern "C" jack_midi_data_t* jack_midi_event_reserve(void* port_buffer, jack_nframes_t time,
                                                     size_t data_size) {
    jack_midi_data_t* data = realReserve(port_buffer, time, data_size);
    if (data != nullptr)
        reserved.fetch_add(1, std::memory_order_relaxed);
    return data;
}
