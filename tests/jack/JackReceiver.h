#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

// One MIDI message as a receiving JACK client saw it.
struct ReceivedMessage {
    std::vector<std::uint8_t> bytes;
    // CLOCK_MONOTONIC in ns, taken in the process cycle that delivered the message.
    std::int64_t monotonicNs = 0;
    // JACK frame time of the event: the cycle's first frame plus the event's offset.
    std::uint32_t frame = 0;
    // The moment that frame stands for, on CLOCK_MONOTONIC in ns (JACK's own estimate of the
    // frame's time, moved onto this clock): where in time the message sits on the wire.
    std::int64_t frameNs = 0;
    // The event's offset within its cycle.
    std::uint32_t offset = 0;
};

// One process cycle the receiver ran in.
struct ReceiverCycle {
    std::uint32_t start = 0;  // its first frame (jack_last_frame_time)
    std::uint32_t events = 0; // the MIDI events its buffer counted
    std::uint32_t unread = 0; // those of them it could not read (see EventsUnread)
};

// A real JACK client with one MIDI input port "input" that records everything it receives.
// It joins the server named by JACK_DEFAULT_SERVER and never starts one. Recording runs on
// JACK's process thread without locks; every accessor is safe to call from any thread.
class JackReceiver {
public:
    // Throws std::runtime_error when no server answers or the port cannot be registered.
    explicit JackReceiver(const std::string& clientName = "quorvane-receiver");
    ~JackReceiver();
    JackReceiver(const JackReceiver&) = delete;
    JackReceiver& operator=(const JackReceiver&) = delete;

    // The name the server gave the client (it appends a suffix when the name is taken).
    std::string ClientName() const;
    // Full name of the input port, "client:input".
    std::string InputPortName() const;

    // Connects source to the input port; true when the connection exists afterwards.
    bool ConnectFrom(const std::string& sourcePort);
    // Connects any two ports by full name; true when the connection exists afterwards.
    bool Connect(const std::string& source, const std::string& destination);
    bool Disconnect(const std::string& source, const std::string& destination);
    bool IsConnected(const std::string& source, const std::string& destination) const;

    // Full names of the MIDI ports on the server, in JACK's order.
    std::vector<std::string> MidiInputPorts() const;
    std::vector<std::string> MidiOutputPorts() const;
    // The input port's place among MidiInputPorts(): the number a program's midi_device gives
    // it on this server; -1 when it is not listed.
    int InputDeviceNumber() const;
    bool WaitForPort(const std::string& fullName, std::chrono::milliseconds timeout) const;

    std::vector<ReceivedMessage> Messages() const;
    // Just the bytes of each message, in arrival order.
    std::vector<std::vector<std::uint8_t>> Bytes() const;
    std::size_t Count() const;
    // Blocks until at least count messages are in; false on timeout.
    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) const;
    void Clear();
    // Everything received so far, handed over and forgotten in one step: a long run can
    // check as it goes without the recording growing.
    std::vector<ReceivedMessage> TakeMessages();

    // Messages lost because readers fell more than 4 MiB behind; 0 in any sane test.
    std::uint64_t Overflows() const;

    // Cycles the server reported as not finished in time (xruns) since the client joined; such
    // a cycle can drop MIDI events between clients.
    std::uint64_t Xruns() const;

    // False once libjack reported that the server went away.
    bool ServerAlive() const;

    // Nanoseconds of JACK's process period (buffer size / sample rate).
    std::int64_t PeriodNs() const;
    // Frames per period.
    std::uint32_t PeriodFrames() const;
    // The JACK frame of a moment on CLOCK_MONOTONIC (ns) near now, counted back from the
    // server's frame now (jack_frame_time, the clock a sender's due frames count on); the first
    // frame of the cycle the receiver is in or was last in; and how far the frame now is past
    // it, on FrameAt()'s clock (a period or more once the next cycle began and the receiver has
    // not run in it yet).
    std::uint32_t FrameAt(std::int64_t monotonicNs) const;
    std::uint32_t CycleStartFrame() const;
    std::int32_t FramesSinceCycleStart() const;
    // A moment (CLOCK_MONOTONIC, ns) no later than the server's beginning of the cycle whose
    // first frame is startFrame: a sender upstream of the receiver takes what it was handed
    // before then in that cycle. Waits up to timeout for that cycle; nothing when it passed
    // unseen.
    std::optional<std::int64_t> CycleBeganAt(std::uint32_t startFrame,
                                             std::chrono::milliseconds timeout) const;

    // The cycles the receiver ran in, oldest first: the last 8,000 or so, but for the one it may
    // be in now.
    std::vector<ReceiverCycle> Cycles() const;
    // Cycles the server ran without this client's process callback (its first frames skipped
    // between two that it ran), and cycles whose first frame it was handed again, since the
    // client joined. A MIDI event a sender wrote in a cycle the receiver missed is gone: jackd2
    // hands a client the buffer the sender fills in the cycle it runs in.
    std::uint64_t CyclesMissed() const;
    std::uint64_t CyclesRepeated() const;
    // Events a cycle's buffer counted that could not be read: the sender's next cycle cleared
    // the buffer meanwhile (jackd2, when a cycle is not finished in time, may run the sender
    // again while the receiver still reads the last one). They are gone.
    std::uint64_t EventsUnread() const;

    // The names of the clients that joined the server since this one did, in order.
    std::vector<std::string> ClientsJoined() const;

private:
    struct State;
    // Shared with the thread that closes a client whose server went away (see the destructor).
    std::shared_ptr<State> state_;
};

// Current CLOCK_MONOTONIC in ns, the clock the receiver stamps messages with.
std::int64_t MonotonicNs();

} // namespace quorvane::test
