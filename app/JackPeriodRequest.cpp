/*
 * Reads the jack_latency setting and wraps it, with the PipeWire environment, into the need that
 * the JACK output states.
 */
#include "app/JackPeriodRequest.h"

#include "core/JackLatency.h"
#include "devices/midi/MidiLog.h"

namespace quorvane {

JackPeriodNeed RequestedJackPeriod(const SettingsLocation& where, const FileOps& files,
                                   std::shared_ptr<PipeWireEnvironment> environment) {
    const JackLatencySetting setting = LoadJackLatency(where, files);
    std::optional<std::int64_t> frames;
    if (setting.frames)
        frames = *setting.frames;
    // A setting that is absent has no text and stays silent; text that is no number, or a number
    // out of range, is warned about. The test decides the warning alone: `frames` goes on as it
    // was read.
    if (!setting.text.empty() && (!frames || !IsJackLatency(*frames)))
        qCWarning(MidiLog,
                  "jack_latency=%s in %s is neither 0 nor a power of two from %lld to %lld frames: "
                  "the default is used",
                  setting.text.c_str(), where.IniPath().c_str(),
                  static_cast<long long>(kShortestJackLatency),
                  static_cast<long long>(kLongestJackLatency));
    return JackPeriodNeed(frames, std::move(environment));
}

} // namespace quorvane
