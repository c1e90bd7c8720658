// The bare reference the program's start-up and idle cost are measured against: the same
// libraries doing the least a program of this kind must, with nothing of Quorvane's own. In the
// program's order: a Qt application object; SDL's joystick subsystem with joystick 0 open (the
// preloaded virtual pedalboard; nothing samples it); a Qt window of the main window's size; a
// JACK client with one MIDI output port whose process callback only clears its buffer,
// connected to the first MIDI input on the server (the program's device 0); the window shown.
// It ends when its window is closed.
//
//   quorvane_reference [--timer MS]
// --timer starts an empty precise timer of that period: what waking up as often as the
// program's capture costs by itself, without the capture's work.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jack/jack.h>
#include <jack/midiport.h>

namespace {

// The main window's size (ui/MainWindowLayout.h).
constexpr int kWidth = 551;
constexpr int kHeight = 258;

int ClearBuffer(jack_nframes_t frames, void* port) {
    jack_midi_clear_buffer(jack_port_get_buffer(static_cast<jack_port_t*>(port), frames));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return std::fprintf(stderr, "reference: SDL: %s\n", SDL_GetError()), 1;
    SDL_Joystick* joystick = SDL_JoystickOpen(0);
    if (joystick == nullptr)
        return std::fprintf(stderr, "reference: no joystick 0\n"), 1;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvane reference"));
    window.setFixedSize(kWidth, kHeight);

    jack_client_t* client = jack_client_open("reference", JackNoStartServer, nullptr);
    if (client == nullptr)
        return std::fprintf(stderr, "reference: no JACK server\n"), 1;
    jack_port_t* port =
        jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (port == nullptr)
        return std::fprintf(stderr, "reference: no JACK port\n"), 1;
    jack_set_process_callback(client, ClearBuffer, port);
    jack_activate(client);
    if (const char** inputs =
            jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
        if (inputs[0] != nullptr)
            jack_connect(client, jack_port_name(port), inputs[0]);
        jack_free(inputs);
    }

    QTimer wakeUp;
    if (argc == 3 && std::strcmp(argv[1], "--timer") == 0) {
        wakeUp.setTimerType(Qt::PreciseTimer);
        wakeUp.start(std::atoi(argv[2]));
    }

    window.show();
    const int result = QApplication::exec();

    jack_client_close(client);
    SDL_JoystickClose(joystick);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    return result;
}
