#pragma once

#include "devices/midi/MpscRing.h"
#include "devices/midi/jack/JackMidiRing.h"
#include "devices/midi/jack/JackRingGate.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <jack/types.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvane {

// One libjack client "Quorvane" with its one MIDI output port "Quorvane", from its open to its
// close: the process callback empties the output's ring into the port, and libjack's other
// callbacks leave their news in atomics and wake the output's worker through a descriptor
// (WakeDescriptor). Nothing else of the program runs on libjack's threads. Every call comes from
// the output's worker, which may wait on libjack, but MidiInputs() and Gone(), which the GUI
// thread may ask while the worker keeps the client (JackWorker says how).
class JackClient {
public:
    // What the output's clients share, and what outlives each of them: the ring the senders
    // write and one client's process thread reads, who may read it, and what is counted there.
    struct Link {
        JackMidiRing ring;
        JackRingGate gate;
        // The client that takes messages now (0: none): set by the worker, cleared by that
        // client's shutdown callback the moment the server's end is heard, so that senders stop
        // at once.
        std::atomic<JackRingGate::Reader> serving{0};
        // Presses dropped past their deadline (the process thread), and messages the full ring
        // refused (the senders): the worker logs them.
        std::atomic<std::uint64_t> expired{0};
        std::atomic<std::uint64_t> refused{0};
    };

    // What libjack's threads told since it was last asked.
    struct News {
        bool gone = false;               // the server went away
        bool connectionsChanged = false; // a connection was made or undone, anyone's
        // The full names of the ports that joined the server, in order; set registrationsLost
        // when more came than the client could keep.
        std::vector<std::string> registered;
        bool registrationsLost = false;
    };

    // Opens and activates the client, its port registered first, reading `link`'s ring as
    // `name` once the gate is handed to it; null when no server answers or the client cannot be
    // had (the trail in MidiLog says why). Waits as long as libjack does.
    static std::unique_ptr<JackClient> Open(std::shared_ptr<Link> link, JackRingGate::Reader name);
    // Close(0).
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    JackRingGate::Reader Reader() const;
    // Readable while news waits; TakeNews() empties it.
    int WakeDescriptor() const;
    News TakeNews();
    // The server went away: nothing more is asked of it.
    bool Gone() const;

    // The other clients' MIDI inputs, full names in JACK's order. Read from libjack's copy of
    // the graph: it does not wait on the server.
    std::vector<std::string> MidiInputs() const;
    // A port of that full name is on the server.
    bool Has(const std::string& fullName) const;
    // Connects the port to an input port by its full name; true when they are connected. Waits
    // for the server.
    bool ConnectTo(const std::string& input);
    // Undoes every connection of the port, other programs' too. Waits for the server.
    void DisconnectAll();
    // The full names of the ports the port is connected to, in the graph in force (jackd2
    // switches the graph the clients read at the cycle that takes a change in).
    std::vector<std::string> Connections() const;

    // What the callbacks counted: cycles run, xruns heard, graph-order news heard.
    std::uint64_t Cycles() const;
    std::uint64_t Xruns() const;
    std::uint64_t Graphs() const;
    // The process thread's realtime priority, once it has run, while it runs at one.
    std::optional<int> ProcessPriority() const;

    // For a dead client: its close is safe (the thread that told its news has ended), or its
    // grace is over (a libjack whose thread outlives its server, as PipeWire's does).
    bool Closable() const;
    // Closes the client: true when closed. Waits as long as libjack does. A dead one is closed
    // once Closable(); `wait` bounds that wait, and a client that is not closable by then is left
    // open for the process's end.
    bool Close(std::chrono::milliseconds wait);

    // How long a dead client's news thread has to end before it is closed all the same.
    static constexpr std::chrono::milliseconds kNotifierGrace{2000};

private:
    // What libjack's threads use: it lives as long as a close may still be under way.
    struct Shared;
    explicit JackClient(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> s_;
    bool closed_ = false;
};

// False while the thread `tid` of this process runs.
bool ThreadEnded(pid_t tid);

// The calling thread's id, for ThreadEnded; async-signal-safe.
pid_t CurrentThreadId();

} // namespace quorvane
