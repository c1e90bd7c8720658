#include "devices/midi/jack/JackMidiRing.h"

#include <cmath>
#include <new>

namespace quorvane {

namespace {
constexpr std::chrono::seconds kLongPast{1};
} // namespace

JackMidiRing::JackMidiRing() : ring_(jack_ringbuffer_create((kCapacity + 1) * sizeof(Record))) {
    if (!ring_)
        throw std::bad_alloc();
}

JackMidiRing::~JackMidiRing() {
    jack_ringbuffer_free(ring_);
}

bool JackMidiRing::Push(std::span<const std::uint8_t> message,
                        std::optional<jack_nframes_t> frame) {
    Record r{};
    if (message.empty() || message.size() > sizeof r.bytes)
        return false;
    if (jack_ringbuffer_write_space(ring_) < sizeof r)
        return false;
    r.frame = frame.value_or(0);
    r.size = static_cast<std::uint8_t>(message.size() | (frame ? kTimed : 0));
    std::copy(message.begin(), message.end(), r.bytes);
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&r), sizeof r);
    return true;
}

std::size_t JackMidiRing::Waiting() const {
    return jack_ringbuffer_read_space(ring_) / sizeof(Record);
}

std::size_t JackMidiRing::MoveTo(JackMidiRing& to) {
    std::size_t moved = 0;
    Record r;
    while (jack_ringbuffer_read_space(ring_) >= sizeof r &&
           jack_ringbuffer_write_space(to.ring_) >= sizeof r) {
        jack_ringbuffer_read(ring_, reinterpret_cast<char*>(&r), sizeof r);
        jack_ringbuffer_write(to.ring_, reinterpret_cast<const char*>(&r), sizeof r);
        ++moved;
    }
    return moved;
}

std::optional<jack_nframes_t> DueFrame(jack_nframes_t frameNow, std::chrono::nanoseconds age,
                                       jack_nframes_t sampleRate, jack_nframes_t periodFrames) {
    if (age > kLongPast)
        return std::nullopt;
    const double ageSeconds = std::max(std::chrono::duration<double>(age).count(), 0.0);
    const auto ageFrames = static_cast<jack_nframes_t>(std::llround(ageSeconds * sampleRate));
    // One period later than the moment: the cycle that takes the frame of the moment itself is
    // under way or done by the time the message is here.
    return frameNow - ageFrames + periodFrames;
}

} // namespace quorvane
