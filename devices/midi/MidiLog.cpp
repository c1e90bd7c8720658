#include "devices/midi/MidiLog.h"

#include <alsa/asoundlib.h>
#include <cstdarg>
#include <cstdio>
#include <jack/jack.h>

namespace quorvane {

Q_LOGGING_CATEGORY(MidiLog, "quorvane.midi", QtCriticalMsg)

namespace {
// The libraries' hooks get no context of their own: whether the thread they report on is one of
// the program's is all they can go by.
thread_local bool programThread = false;

void LogAlsaMessage(const char* file, int line, const char* function, int err, const char* format,
                    ...) {
    if (!programThread || !MidiLog().isDebugEnabled())
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qCDebug(MidiLog, "libasound (%s:%d %s, error %d): %s", file, line, function, err, text);
}

void LogJackError(const char* text) {
    if (programThread)
        qCDebug(MidiLog, "libjack: %s", text);
}
void LogJackInfo(const char* text) {
    if (programThread)
        qCDebug(MidiLog, "libjack (info): %s", text);
}
} // namespace

void RouteMidiLibraryMessages() {
    TellLibraryMessagesOnThisThread();
    snd_lib_error_set_handler(&LogAlsaMessage);
    jack_set_error_function(&LogJackError);
    jack_set_info_function(&LogJackInfo);
}

void TellLibraryMessagesOnThisThread() {
    programThread = true;
}

} // namespace quorvane
