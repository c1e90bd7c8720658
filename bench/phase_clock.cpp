// Where a program's start-up time goes, seen from outside it: preloaded (LD_PRELOAD) into the
// built program or the bare reference, it stamps CLOCK_MONOTONIC when the program enters and
// leaves the library calls that begin and end each start-up step, and writes the stamps to the
// file named by QUORVANE_PHASES_FILE when the program ends. Each stamp is one clock read; the
// program's code is not changed. Calls Qt makes inside its own libraries do not pass through
// here (Qt binds them internally), only the program's own calls into the libraries.
//
// Stamps, each with its occurrence (1 the first):
//   loaded                 this library's initializer (the libraries are mapped and relocated)
//   main                   the program's main()
//   QApplication >/<       the application object (X connection, platform, fonts)
//   SDL_InitSubSystem >/<  SDL's joystick subsystem (with the preloaded pedalboard attached)
//   QDBusConnection::sessionBus >/<   Qt's connection to the session bus, made by the program
//   SDL_NumJoysticks >     pedalboard detection begins
//   SDL_JoystickOpen >/<   a joystick opened
//   QWidget >              a widget made by the program (the first: the main window; the
//                          second: its first control)
//   QFontMetrics >         font metrics the program asks for (the first: the main window's
//                          font search)
//   QFontMetrics::horizontalAdvance <   a text measured (the first: the fonts started, the
//                          font search's first stretch)
//   QDialog >              a dialog made by the program
//   QMenu >                a menu made by the program (the tray icon's)
//   open quorvane.ini      the settings file opened
//   open .qv               a preset file opened
//   snd_seq_open >/<       an ALSA sequencer opened (the first: the program's ALSA probe,
//                          which fails without a sequencer)
//   RtMidiOut >/<          an RtMidi output made (the ALSA path only)
//   jack_client_open >/<   a JACK client opened
//   jack_activate >/<, jack_port_register >/<, jack_connect >/<
//   QSystemTrayIcon::setVisible >/<   the tray icon shown
//   QWidget::show >/<      a window shown by the program
//   QApplication::exec >   the event loop entered
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <jack/jack.h>
#include <string>

namespace {

struct Stamp {
    const char* label;
    int occurrence;
    std::int64_t ns;
};

constexpr int kMaxStamps = 512;
// Enough to name every step; the first widgets, opens and so on are the ones that matter.
constexpr int kMaxOccurrences = 4;

Stamp stamps[kMaxStamps];
std::atomic<int> stampCount{0};

std::int64_t Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// One counter per call site's label, so each label keeps its first few occurrences.
void Mark(const char* label, std::atomic<int>& seen) {
    const std::int64_t ns = Now();
    const int occurrence = seen.fetch_add(1) + 1;
    if (occurrence > kMaxOccurrences)
        return;
    const int i = stampCount.fetch_add(1);
    if (i < kMaxStamps)
        stamps[i] = {label, occurrence, ns};
}

#define MARK(label)                                                                                \
    do {                                                                                           \
        static std::atomic<int> seen{0};                                                           \
        Mark(label, seen);                                                                         \
    } while (false)

template <class Fn> Fn Next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void Loaded() {
    MARK("loaded");
}

__attribute__((destructor)) void WriteStamps() {
    const char* path = std::getenv("QUORVANE_PHASES_FILE");
    if (path == nullptr)
        return;
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr)
        return;
    const int n = std::min(stampCount.load(), kMaxStamps);
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%lld %d %s\n", static_cast<long long>(stamps[i].ns), stamps[i].occurrence,
                     stamps[i].label);
    std::fclose(f);
}

bool EndsWith(const char* text, const char* tail) {
    const std::size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

void MarkOpen(const char* path) {
    if (path == nullptr)
        return;
    if (EndsWith(path, "/quorvane.ini"))
        MARK("open quorvane.ini");
    else if (EndsWith(path, ".qv"))
        MARK("open .qv");
}

bool NeedsMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

using Main = int (*)(int, char**, char**);
Main programMain = nullptr;

int StampedMain(int argc, char** argv, char** env) {
    MARK("main");
    return programMain(argc, argv, env);
}

} // namespace

// The program's entry, reached through libc's start-up.
extern "C" int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                                 void (*rtldFini)(), void* stackEnd) {
    using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
    programMain = main;
    return Next<Start>("__libc_start_main")(StampedMain, argc, argv, init, fini, rtldFini,
                                            stackEnd);
}

// Qt, by its mangled names: the complete-object constructor (C1) a program makes directly and
// the base-object one (C2) its own subclasses call.
extern "C" void QApplicationC1(void*, int&, char**, int) __asm__("_ZN12QApplicationC1ERiPPci");
extern "C" void QApplicationC2(void*, int&, char**, int) __asm__("_ZN12QApplicationC2ERiPPci");
extern "C" void QWidgetC1(void*, void*, int) __asm__("_ZN7QWidgetC1EPS_6QFlagsIN2Qt10WindowTypeEE");
extern "C" void QWidgetC2(void*, void*, int) __asm__("_ZN7QWidgetC2EPS_6QFlagsIN2Qt10WindowTypeEE");
extern "C" void QDialogC2(void*, void*,
                          int) __asm__("_ZN7QDialogC2EP7QWidget6QFlagsIN2Qt10WindowTypeEE");
extern "C" void QMenuC1(void*, void*) __asm__("_ZN5QMenuC1EP7QWidget");
extern "C" void QFontMetricsC1(void*, const void*) __asm__("_ZN12QFontMetricsC1ERK5QFont");
extern "C" int
QFontMetricsHorizontalAdvance(const void*, const void*,
                              int) __asm__("_ZNK12QFontMetrics17horizontalAdvanceERK7QStringi");
extern "C" void QWidgetShow(void*) __asm__("_ZN7QWidget4showEv");
extern "C" void QSystemTrayIconSetVisible(void*,
                                          bool) __asm__("_ZN15QSystemTrayIcon10setVisibleEb");
extern "C" int QApplicationExec() __asm__("_ZN12QApplication4execEv");
// Returns a QDBusConnection, through the slot its caller passes.
extern "C" void*
QDBusConnectionSessionBus(void* result) __asm__("_ZN15QDBusConnection10sessionBusEv");
extern "C" void RtMidiOutC1(void*, int, const std::string&) __asm__(
    "_ZN9RtMidiOutC1EN6RtMidi3ApiERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");

void QApplicationC1(void* self, int& argc, char** argv, int flags) {
    static const auto real = Next<void (*)(void*, int&, char**, int)>("_ZN12QApplicationC1ERiPPci");
    MARK("QApplication >");
    real(self, argc, argv, flags);
    MARK("QApplication <");
}

void QApplicationC2(void* self, int& argc, char** argv, int flags) {
    static const auto real = Next<void (*)(void*, int&, char**, int)>("_ZN12QApplicationC2ERiPPci");
    MARK("QApplication >");
    real(self, argc, argv, flags);
    MARK("QApplication <");
}

void QWidgetC1(void* self, void* parent, int flags) {
    static const auto real =
        Next<void (*)(void*, void*, int)>("_ZN7QWidgetC1EPS_6QFlagsIN2Qt10WindowTypeEE");
    MARK("QWidget >");
    real(self, parent, flags);
}

void QWidgetC2(void* self, void* parent, int flags) {
    static const auto real =
        Next<void (*)(void*, void*, int)>("_ZN7QWidgetC2EPS_6QFlagsIN2Qt10WindowTypeEE");
    MARK("QWidget >");
    real(self, parent, flags);
}

void QDialogC2(void* self, void* parent, int flags) {
    static const auto real =
        Next<void (*)(void*, void*, int)>("_ZN7QDialogC2EP7QWidget6QFlagsIN2Qt10WindowTypeEE");
    MARK("QDialog >");
    real(self, parent, flags);
}

void QMenuC1(void* self, void* parent) {
    static const auto real = Next<void (*)(void*, void*)>("_ZN5QMenuC1EP7QWidget");
    MARK("QMenu >");
    real(self, parent);
}

void QFontMetricsC1(void* self, const void* font) {
    static const auto real = Next<void (*)(void*, const void*)>("_ZN12QFontMetricsC1ERK5QFont");
    MARK("QFontMetrics >");
    real(self, font);
}

int QFontMetricsHorizontalAdvance(const void* self, const void* text, int length) {
    static const auto real = Next<int (*)(const void*, const void*, int)>(
        "_ZNK12QFontMetrics17horizontalAdvanceERK7QStringi");
    const int advance = real(self, text, length);
    MARK("QFontMetrics::horizontalAdvance <");
    return advance;
}

void QWidgetShow(void* self) {
    static const auto real = Next<void (*)(void*)>("_ZN7QWidget4showEv");
    MARK("QWidget::show >");
    real(self);
    MARK("QWidget::show <");
}

void QSystemTrayIconSetVisible(void* self, bool visible) {
    static const auto real = Next<void (*)(void*, bool)>("_ZN15QSystemTrayIcon10setVisibleEb");
    MARK("QSystemTrayIcon::setVisible >");
    real(self, visible);
    MARK("QSystemTrayIcon::setVisible <");
}

void* QDBusConnectionSessionBus(void* result) {
    static const auto real = Next<void* (*)(void*)>("_ZN15QDBusConnection10sessionBusEv");
    MARK("QDBusConnection::sessionBus >");
    void* made = real(result);
    MARK("QDBusConnection::sessionBus <");
    return made;
}

int QApplicationExec() {
    static const auto real = Next<int (*)()>("_ZN12QApplication4execEv");
    MARK("QApplication::exec >");
    return real();
}

void RtMidiOutC1(void* self, int api, const std::string& name) {
    static const auto real = Next<void (*)(void*, int, const std::string&)>(
        "_ZN9RtMidiOutC1EN6RtMidi3ApiERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
    MARK("RtMidiOut >");
    try {
        real(self, api, name);
    } catch (...) {
        MARK("RtMidiOut <");
        throw;
    }
    MARK("RtMidiOut <");
}

extern "C" int snd_seq_open(void** handle, const char* name, int streams, int mode) {
    static const auto real = Next<int (*)(void**, const char*, int, int)>("snd_seq_open");
    MARK("snd_seq_open >");
    const int result = real(handle, name, streams, mode);
    MARK("snd_seq_open <");
    return result;
}

extern "C" int SDL_InitSubSystem(std::uint32_t flags) {
    static const auto real = Next<int (*)(std::uint32_t)>("SDL_InitSubSystem");
    MARK("SDL_InitSubSystem >");
    const int result = real(flags);
    MARK("SDL_InitSubSystem <");
    return result;
}

extern "C" int SDL_NumJoysticks() {
    static const auto real = Next<int (*)()>("SDL_NumJoysticks");
    MARK("SDL_NumJoysticks >");
    return real();
}

extern "C" void* SDL_JoystickOpen(int index) {
    static const auto real = Next<void* (*)(int)>("SDL_JoystickOpen");
    MARK("SDL_JoystickOpen >");
    void* joystick = real(index);
    MARK("SDL_JoystickOpen <");
    return joystick;
}

extern "C" jack_client_t* jack_client_open(const char* name, jack_options_t options,
                                           jack_status_t* status, ...) {
    using Open = jack_client_t* (*)(const char*, jack_options_t, jack_status_t*, ...);
    static const auto real = Next<Open>("jack_client_open");
    MARK("jack_client_open >");
    jack_client_t* client = nullptr;
    if ((options & JackServerName) != 0) {
        va_list args;
        va_start(args, status);
        const char* server = va_arg(args, const char*);
        va_end(args);
        client = real(name, options, status, server);
    } else {
        client = real(name, options, status);
    }
    MARK("jack_client_open <");
    return client;
}

extern "C" int jack_activate(jack_client_t* client) {
    static const auto real = Next<int (*)(jack_client_t*)>("jack_activate");
    MARK("jack_activate >");
    const int result = real(client);
    MARK("jack_activate <");
    return result;
}

extern "C" jack_port_t* jack_port_register(jack_client_t* client, const char* name,
                                           const char* type, unsigned long flags,
                                           unsigned long size) {
    using Register =
        jack_port_t* (*)(jack_client_t*, const char*, const char*, unsigned long, unsigned long);
    static const auto real = Next<Register>("jack_port_register");
    MARK("jack_port_register >");
    jack_port_t* port = real(client, name, type, flags, size);
    MARK("jack_port_register <");
    return port;
}

extern "C" int jack_connect(jack_client_t* client, const char* source, const char* destination) {
    static const auto real =
        Next<int (*)(jack_client_t*, const char*, const char*)>("jack_connect");
    MARK("jack_connect >");
    const int result = real(client, source, destination);
    MARK("jack_connect <");
    return result;
}

namespace {
using Open = int (*)(const char*, int, ...);

// The mode argument exists only when the flags ask for one.
int MarkedOpen(Open real, const char* path, int flags, va_list args) {
    MarkOpen(path);
    return NeedsMode(flags) ? real(path, flags, va_arg(args, mode_t)) : real(path, flags);
}
} // namespace

extern "C" int open(const char* path, int flags, ...) {
    static const auto real = Next<Open>("open");
    va_list args;
    va_start(args, flags);
    const int fd = MarkedOpen(real, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    static const auto real = Next<Open>("open64");
    va_list args;
    va_start(args, flags);
    const int fd = MarkedOpen(real, path, flags, args);
    va_end(args);
    return fd;
}
