/*
 * Push packs a MIDI message into a fixed-size record with its moment in steady-clock nanoseconds.
 * The reader looks at the front record with Next and removes it with Pop, so Discard can count it
 * before it goes. Expired and DueFrame turn the stored moment into a decision to drop or a frame.
 */
#include "devices/midi/jack/JackMidiRing.h"

#include <cmath>

namespace quorvane {

namespace {
constexpr std::chrono::seconds kLongPast{1};

std::int64_t Nanoseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
} // namespace

bool JackMidiRing::Push(std::span<const std::uint8_t> message, MessageTime when, MessageRole role,
                        Clock::time_point now) {
    Record r;
    if (message.empty() || message.size() > sizeof r.bytes)
        return false;
    // Without a moment of its own a message takes that of its write, so it still ages towards
    // kPressDeadline.
    r.moment = Nanoseconds(when.value_or(now));
    r.size = static_cast<std::uint8_t>(message.size());
    r.flags = static_cast<std::uint8_t>((when ? kTimed : 0) |
                                        (role == MessageRole::OwedRelease ? kOwed : 0));
    std::copy(message.begin(), message.end(), r.bytes);
    return ring_.Push(r);
}

bool JackMidiRing::Expired(const Record& r, Clock::time_point now) {
    return !(r.flags & kOwed) &&
           Nanoseconds(now) - r.moment > std::chrono::nanoseconds(kPressDeadline).count();
}

JackMidiRing::Outcome JackMidiRing::Discard(std::uint64_t limit) {
    Outcome outcome;
    while (ring_.Taken() < limit) {
        const Record* r = ring_.Next();
        if (!r)
            break;
        ++outcome.setAside;
        if (r->flags & kOwed)
            ++outcome.owed;
        ring_.Pop();
    }
    return outcome;
}

std::optional<jack_nframes_t> DueFrame(jack_nframes_t frameNow, std::chrono::nanoseconds age,
                                       jack_nframes_t sampleRate, jack_nframes_t periodFrames) {
    if (age > kLongPast)
        return std::nullopt;
    const double ageSeconds = std::max(std::chrono::duration<double>(age).count(), 0.0);
    // At 48000 Hz with a period of 256, an age of 10 ms is 480 frames, giving frameNow - 224. The
    // unsigned result may wrap; Deliver reads its distance from the cycle's start as signed.
    const auto ageFrames = static_cast<jack_nframes_t>(std::llround(ageSeconds * sampleRate));
    // One period later than the moment: the cycle that takes the frame of the moment itself is
    // under way or done by the time the message is here.
    return frameNow - ageFrames + periodFrames;
}

} // namespace quorvane
