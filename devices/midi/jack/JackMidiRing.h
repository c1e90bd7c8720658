#pragma once

#include "core/ShortMessage.h"
#include "devices/midi/MpscRing.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <jack/types.h>
#include <optional>
#include <span>

namespace quorvane {

// One cycle as the process thread sees it, for JackMidiRing::Deliver: its frames, and the frame
// clock and the steady clock read together, so that a moment on the one is placed on the other.
struct JackCycle {
    jack_nframes_t start = 0;  // the cycle's first frame
    jack_nframes_t frames = 0; // frames in it
    jack_nframes_t frameNow = 0;
    std::chrono::steady_clock::time_point now;
    jack_nframes_t sampleRate = 48000;
    jack_nframes_t period = 0; // frames a period
};

// The MIDI messages the JACK output hands its process thread, and the rule that places them in a
// cycle. Any number of threads write (the pedal thread, the GUI thread) without a lock and
// without waiting (MpscRing); one thread at a time reads: a client's process thread, or the
// output's worker while no client reads (JackRingGate says which). A message written before
// another comes out before it. Needs no server.
class JackMidiRing {
public:
    using Clock = std::chrono::steady_clock;

    // Messages that fit: a burst far larger than a foot can play waits here, none is lost.
    static constexpr std::size_t kCapacity = 4096;
    // A press's message that has not reached the wire this long after its moment is dropped: a
    // note long after the foot is worse than none. A release owed for a press always goes.
    static constexpr std::chrono::milliseconds kPressDeadline{200};

    JackMidiRing() = default;
    JackMidiRing(const JackMidiRing&) = delete;
    JackMidiRing& operator=(const JackMidiRing&) = delete;

    // Writer, any thread. Queues one message of 1 to 3 bytes, due one period after `when` (see
    // DueFrame) or, without one, at the start of the next cycle; `now` is the moment of the call.
    // False when it is not queued: the ring is full, or the size is wrong. Never waits.
    bool Push(std::span<const std::uint8_t> message, MessageTime when, MessageRole role,
              Clock::time_point now);

    // Positions in the order of writes: Written() is the position the next write takes, Taken()
    // the next one the reader takes. Both only grow.
    std::uint64_t Written() const { return ring_.Written(); }
    std::uint64_t Taken() const { return ring_.Taken(); }

    // What one call of the reader did.
    struct Outcome {
        std::size_t sent = 0;     // put into the sink
        std::size_t expired = 0;  // presses past kPressDeadline, dropped
        std::size_t setAside = 0; // dropped by Discard
        std::size_t owed = 0;     // releases owed among those set aside
    };

    // Reader. Writes the messages due in `cycle` into sink, in their order, up to the position
    // `limit` (what lies beyond waits for a route that is not in force yet): a timed one at its
    // frame, or at the start when it is late or the cycle's frame clock cannot place it; one
    // without a moment at the start. An offset never
    // goes below the previous message's, so order wins over a time. A message due later, one
    // still being written, or one the sink has no room for, waits for the next cycle with all
    // behind it. The sink has
    //   std::size_t Room();  // the largest message it takes now
    //   bool Put(jack_nframes_t offset, const std::uint8_t* bytes, std::size_t size);
    template <class Sink> Outcome Deliver(Sink& sink, const JackCycle& cycle, std::uint64_t limit);

    // Reader: sets aside (drops) what waits before `limit`, as far as it is written.
    Outcome Discard(std::uint64_t limit);

private:
    // One message as the ring carries it.
    struct Record {
        std::int64_t moment = 0; // steady clock, ns: the message's moment, or its write's
        std::uint8_t bytes[3] = {};
        std::uint8_t size = 0; // 1 to 3
        std::uint8_t flags = 0;
    };
    static constexpr std::uint8_t kTimed = 1;
    static constexpr std::uint8_t kOwed = 2;

    static bool Expired(const Record& r, Clock::time_point now);

    MpscRing<Record, kCapacity> ring_;
};

// The frame a message answering a moment `age` ago goes out at: one period after that moment,
// counted back from the frame now, so every message lies one constant distance from its moment.
// Counted back from jack_frame_time, not by jack_time_to_frames: PipeWire's answers the latter
// wrongly (by 2^31 frames) for a time before the current cycle. A moment still to come counts as
// now; none when the moment lies more than a second back (the message is late anyway, and frame
// arithmetic wraps at 32 bits).
std::optional<jack_nframes_t> DueFrame(jack_nframes_t frameNow, std::chrono::nanoseconds age,
                                       jack_nframes_t sampleRate, jack_nframes_t periodFrames);

template <class Sink>
JackMidiRing::Outcome JackMidiRing::Deliver(Sink& sink, const JackCycle& cycle,
                                            std::uint64_t limit) {
    Outcome outcome;
    jack_nframes_t offset = 0;
    // The frame clock read in the cycle runs ahead of the cycle's own frames by more than a cycle
    // (libjack's frame timer after the server stood still): it places nothing, and every message
    // goes at the start, late as it is.
    const bool placeable = static_cast<std::int32_t>(cycle.frameNow - cycle.start) <
                           static_cast<std::int32_t>(cycle.frames);
    while (ring_.Taken() < limit) {
        const Record* r = ring_.Next();
        if (!r)
            break;
        if (Expired(*r, cycle.now)) {
            ++outcome.expired;
            ring_.Pop();
            continue;
        }
        if ((r->flags & kTimed) && placeable) {
            const auto age = cycle.now - Clock::time_point(std::chrono::nanoseconds(r->moment));
            if (const auto due = DueFrame(cycle.frameNow, age, cycle.sampleRate, cycle.period)) {
                // The difference as signed: a frame behind the cycle's start is late.
                const auto at = static_cast<std::int32_t>(*due - cycle.start);
                if (at >= static_cast<std::int32_t>(cycle.frames))
                    break;
                offset = std::max(offset, static_cast<jack_nframes_t>(std::max(at, 0)));
            }
        }
        if (sink.Room() < r->size || !sink.Put(offset, r->bytes, r->size))
            break;
        ++outcome.sent;
        ring_.Pop();
    }
    return outcome;
}

} // namespace quorvane
