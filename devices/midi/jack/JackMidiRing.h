#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <jack/ringbuffer.h>
#include <jack/types.h>
#include <optional>
#include <span>

namespace quorvane {

// The MIDI messages the JACK output hands its process thread, and the rule that places them in
// a cycle. One thread writes (the GUI thread), one reads (the client's process thread); the
// ring is libjack's lock-free one, so the reader never waits. Needs no server.
class JackMidiRing {
public:
    // Messages that fit: a burst far larger than a foot can play waits here, none is lost.
    static constexpr std::size_t kCapacity = 4095;

    // Throws std::bad_alloc when the ring cannot be had.
    JackMidiRing();
    ~JackMidiRing();
    JackMidiRing(const JackMidiRing&) = delete;
    JackMidiRing& operator=(const JackMidiRing&) = delete;

    // Writer. Queues one message of 1 to 3 bytes, due at `frame` or, without one, at the start
    // of the next cycle; false when it is not queued (the ring is full, or the size is wrong).
    bool Push(std::span<const std::uint8_t> message, std::optional<jack_nframes_t> frame);
    // Writer: how many messages wait.
    std::size_t Waiting() const;

    // Reader. Writes the messages due in the cycle of `frames` frames from `start` into sink, in
    // the order they were pushed: a timed one at its frame, or at the start when it is late; one
    // without a frame at the start. An offset never goes below the previous message's, so order
    // wins over a time. A message due later, or one the sink has no room for, waits for the
    // next cycle with all behind it. The sink has
    //   std::size_t Room();  // the largest message it takes now
    //   bool Put(jack_nframes_t offset, const std::uint8_t* bytes, std::size_t size);
    template <class Sink> void Deliver(Sink& sink, jack_nframes_t start, jack_nframes_t frames);

    // Moves what waits here, in order, behind what waits in `to`. The caller writes to `to` and
    // is this ring's only user: its reader has stopped for good.
    std::size_t MoveTo(JackMidiRing& to);

private:
    // One message as the ring carries it. Records of 8 bytes in a ring of a power of two never
    // straddle its end, so the reader sees a record whole or not at all (jack_ringbuffer_write
    // moves its pointer after each part).
    struct Record {
        jack_nframes_t frame; // timed: the frame it is due at
        std::uint8_t size;    // 1 to 3, and kTimed when it has a frame
        std::uint8_t bytes[3];
    };
    static_assert(sizeof(Record) == 8);
    static constexpr std::uint8_t kTimed = 0x80;

    jack_ringbuffer_t* ring_;
};

// The frame a message answering a moment `age` ago goes out at: one period after that moment,
// counted back from the frame now, so every message lies one constant distance from its moment.
// A moment still to come counts as now; none when the moment lies more than a second back (the
// message is late anyway, and frame arithmetic wraps at 32 bits).
std::optional<jack_nframes_t> DueFrame(jack_nframes_t frameNow, std::chrono::nanoseconds age,
                                       jack_nframes_t sampleRate, jack_nframes_t periodFrames);

template <class Sink>
void JackMidiRing::Deliver(Sink& sink, jack_nframes_t start, jack_nframes_t frames) {
    jack_nframes_t offset = 0;
    Record r;
    while (jack_ringbuffer_peek(ring_, reinterpret_cast<char*>(&r), sizeof r) == sizeof r) {
        const std::size_t size = r.size & ~kTimed;
        if (r.size & kTimed) {
            // The difference as signed: a frame behind the cycle's start is late.
            const auto at = static_cast<std::int32_t>(r.frame - start);
            if (at >= static_cast<std::int32_t>(frames))
                break;
            offset = std::max(offset, static_cast<jack_nframes_t>(std::max(at, 0)));
        }
        if (sink.Room() < size || !sink.Put(offset, r.bytes, size))
            break;
        jack_ringbuffer_read_advance(ring_, sizeof r);
    }
}

} // namespace quorvane
