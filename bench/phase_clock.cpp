// Where a program's start-up time goes, seen from outside it: preloaded (LD_PRELOAD) into the
// built program or the bare reference, it stamps CLOCK_MONOTONIC when the program enters and
// leaves the library calls that begin and end each start-up step, and writes the stamps to the
// file named by QUORVANE_PHASES_FILE when the program ends, each with the thread that made the
// call (its id and name). Each stamp is one clock read and two system calls; the program's code
// is not changed. Calls Qt makes inside its own libraries do not pass through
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
//   jack_activate >/<, jack_port_register >/<, jack_get_ports >/<,
//   jack_port_get_connections >/<, jack_port_disconnect >/<,
//   jack_connect >/<
//   QSystemTrayIcon::setVisible >/<   the tray icon shown
//   QWidget::show >/<      a window shown by the program
//   QApplication::exec >   the event loop entered
//   std::thread >          a thread started by the program's own code (std::thread, through
//                          libstdc++; not the threads Qt, SDL or libjack start themselves)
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
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Stamp {
    const char* label;
    int occurrence;
    std::int64_t ns;
    pid_t thread;
    char threadName[16]; // as the thread named itself when it made the call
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
    if (i >= kMaxStamps)
        return;
    stamps[i] = {label, occurrence, ns, static_cast<pid_t>(syscall(SYS_gettid)), {}};
    prctl(PR_GET_NAME, stamps[i].threadName);
    // One word in the file.
    for (char& c : stamps[i].threadName)
        if (c == ' ')
            c = '_';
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
    // One stamp a line: NS OCCURRENCE THREAD_ID THREAD_NAME LABEL, in the order they were made.
    for (int i = 0; i < n; ++i)
        std::fprintf(f, "%lld %d %d %s %s\n", static_cast<long long>(stamps[i].ns),
                     stamps[i].occurrence, static_cast<int>(stamps[i].thread),
                     stamps[i].threadName[0] != 0 ? stamps[i].threadName : "-", stamps[i].label);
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

namespace {

// Which ends of a call are stamped: "LABEL >" on the way in, "LABEL <" on the way out.
enum Ends { kEnter = 1, kLeave = 2, kBoth = kEnter | kLeave };

// Runs the real call between the stamps asked for; the way out is stamped also when it throws.
template <class Call>
auto Stamped(const char* enter, const char* leave, std::atomic<int>& entered,
             std::atomic<int>& left, Call call) {
    if (enter != nullptr)
        Mark(enter, entered);
    struct Leave {
        const char* label;
        std::atomic<int>& seen;
        ~Leave() {
            if (label != nullptr)
                Mark(label, seen);
        }
    } atLeave{leave, left};
    return call();
}

} // namespace

// One stamped call: defined here under the library's own symbol, it passes its arguments on to
// the next definition of that symbol (the library's) between its stamps. Each has counters of
// its own.
#define STAMPED(name, symbol, label, ends, result, parameters, arguments)                          \
    extern "C" result name parameters __asm__(symbol);                                             \
    result name parameters {                                                                       \
        static const auto real = Next<result(*) parameters>(symbol);                               \
        static std::atomic<int> entered{0}, left{0};                                               \
        return Stamped(((ends)&kEnter) != 0 ? label " >" : nullptr,                                \
                       ((ends)&kLeave) != 0 ? label " <" : nullptr, entered, left,                 \
                       [&] { return real arguments; });                                            \
    }

// The calls stamped, each the program's own call into a library. Qt's by their mangled names:
// a constructor's complete-object form (C1) is the one a program calls to make the class itself,
// the base-object form (C2) the one its own subclasses call. QDBusConnection::sessionBus returns
// its connection through the slot its caller passes.
// clang-format off
STAMPED(QApplicationC1, "_ZN12QApplicationC1ERiPPci", "QApplication", kBoth,
        void, (void* self, int& argc, char** argv, int flags), (self, argc, argv, flags))
STAMPED(QApplicationC2, "_ZN12QApplicationC2ERiPPci", "QApplication", kBoth,
        void, (void* self, int& argc, char** argv, int flags), (self, argc, argv, flags))
STAMPED(QWidgetC1, "_ZN7QWidgetC1EPS_6QFlagsIN2Qt10WindowTypeEE", "QWidget", kEnter,
        void, (void* self, void* parent, int flags), (self, parent, flags))
STAMPED(QWidgetC2, "_ZN7QWidgetC2EPS_6QFlagsIN2Qt10WindowTypeEE", "QWidget", kEnter,
        void, (void* self, void* parent, int flags), (self, parent, flags))
STAMPED(QDialogC2, "_ZN7QDialogC2EP7QWidget6QFlagsIN2Qt10WindowTypeEE", "QDialog", kEnter,
        void, (void* self, void* parent, int flags), (self, parent, flags))
STAMPED(QMenuC1, "_ZN5QMenuC1EP7QWidget", "QMenu", kEnter,
        void, (void* self, void* parent), (self, parent))
STAMPED(QFontMetricsC1, "_ZN12QFontMetricsC1ERK5QFont", "QFontMetrics", kEnter,
        void, (void* self, const void* font), (self, font))
STAMPED(QFontMetricsHorizontalAdvance, "_ZNK12QFontMetrics17horizontalAdvanceERK7QStringi",
        "QFontMetrics::horizontalAdvance", kLeave,
        int, (const void* self, const void* text, int length), (self, text, length))
STAMPED(QWidgetShow, "_ZN7QWidget4showEv", "QWidget::show", kBoth,
        void, (void* self), (self))
STAMPED(QSystemTrayIconSetVisible, "_ZN15QSystemTrayIcon10setVisibleEb",
        "QSystemTrayIcon::setVisible", kBoth,
        void, (void* self, bool visible), (self, visible))
STAMPED(QDBusConnectionSessionBus, "_ZN15QDBusConnection10sessionBusEv",
        "QDBusConnection::sessionBus", kBoth,
        void*, (void* result), (result))
STAMPED(QApplicationExec, "_ZN12QApplication4execEv", "QApplication::exec", kEnter,
        int, (), ())
STAMPED(RtMidiOutC1,
        "_ZN9RtMidiOutC1EN6RtMidi3ApiERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
        "RtMidiOut", kBoth,
        void, (void* self, int api, const std::string& name), (self, api, name))
STAMPED(SndSeqOpen, "snd_seq_open", "snd_seq_open", kBoth,
        int, (void** handle, const char* name, int streams, int mode),
        (handle, name, streams, mode))
STAMPED(SdlInitSubSystem, "SDL_InitSubSystem", "SDL_InitSubSystem", kBoth,
        int, (std::uint32_t flags), (flags))
STAMPED(SdlNumJoysticks, "SDL_NumJoysticks", "SDL_NumJoysticks", kEnter,
        int, (), ())
STAMPED(SdlJoystickOpen, "SDL_JoystickOpen", "SDL_JoystickOpen", kBoth,
        void*, (int index), (index))
STAMPED(JackActivate, "jack_activate", "jack_activate", kBoth,
        int, (jack_client_t* client), (client))
STAMPED(JackPortRegister, "jack_port_register", "jack_port_register", kBoth,
        jack_port_t*, (jack_client_t* client, const char* name, const char* type,
                       unsigned long flags, unsigned long size),
        (client, name, type, flags, size))
STAMPED(JackGetPorts, "jack_get_ports", "jack_get_ports", kBoth,
        const char**, (jack_client_t* client, const char* pattern, const char* type,
                       unsigned long flags),
        (client, pattern, type, flags))
STAMPED(JackPortGetConnections, "jack_port_get_connections", "jack_port_get_connections", kBoth,
        const char**, (const jack_port_t* port), (port))
STAMPED(JackPortDisconnect, "jack_port_disconnect", "jack_port_disconnect", kBoth,
        int, (jack_client_t* client, jack_port_t* port), (client, port))
STAMPED(JackConnect, "jack_connect", "jack_connect", kBoth,
        int, (jack_client_t* client, const char* source, const char* destination),
        (client, source, destination))
// clang-format on

// Variadic, so written out: the server's name follows only where the options ask for it.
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

// Stamped only where libstdc++'s std::thread calls it: the threads the program's own code starts.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = Next<Create>("pthread_create");
    Dl_info caller{};
    if (dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname != nullptr &&
        std::strstr(caller.dli_fname, "libstdc++") != nullptr)
        MARK("std::thread >");
    return real(thread, attributes, start, argument);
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
