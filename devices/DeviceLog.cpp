/*
 * Passes what libasound and libjack print to MidiLog at debug level and counts one kind of libjack
 * error on the way. RouteMidiLibraryMessages installs the handlers. The count is never reset here,
 * so a caller measures a span of time by subtracting two readings.
 */
#include "devices/DeviceLog.h"

#include <alsa/asoundlib.h>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <jack/jack.h>

namespace quorvane {

Q_LOGGING_CATEGORY(MidiLog, "quorvane.midi", QtCriticalMsg)
Q_LOGGING_CATEGORY(PedalsLog, "quorvane.pedals", QtCriticalMsg)

namespace {
void LogAlsaMessage(const char* file, int line, const char* function, int err, const char* format,
                    ...) {
    if (!MidiLog().isDebugEnabled())
        return;
    // Longer text is cut to 511 characters and still ends in a zero.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    qCDebug(MidiLog, "libasound (%s:%d %s, error %d): %s", file, line, function, err, text);
}

std::atomic<std::uint64_t> jackWakeFailures{0};

// libjack may call these on its own threads, the process thread included; a disabled category
// costs one check there.
void LogJackError(const char* text) {
    // Counted even when the category is disabled; 18 is the prefix's length, so whatever follows
    // it is ignored.
    if (std::strncmp(text, "ResumeRefNum error", 18) == 0)
        jackWakeFailures.fetch_add(1, std::memory_order_relaxed);
    qCDebug(MidiLog, "libjack: %s", text);
}
void LogJackInfo(const char* text) {
    qCDebug(MidiLog, "libjack (info): %s", text);
}
} // namespace

void RouteMidiLibraryMessages() {
    snd_lib_error_set_handler(&LogAlsaMessage);
    jack_set_error_function(&LogJackError);
    jack_set_info_function(&LogJackInfo);
}

std::uint64_t JackWakeFailures() {
    return jackWakeFailures.load(std::memory_order_relaxed);
}

} // namespace quorvane
