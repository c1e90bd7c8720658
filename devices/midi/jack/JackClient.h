#pragma once

#include "core/ShortMessage.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvane {

class JackMidiRing;

// One libjack client "Quorvane" with its one MIDI output port "Quorvane", from its open to its
// close: the process callback empties the client's JackMidiRing into the port, and libjack's
// other callbacks leave their news in atomics and wake the GUI thread through a descriptor
// (WakeDescriptor). Nothing else of the program runs on libjack's threads. Every call but Open
// comes from one thread, the GUI thread; Open may run on another, before the client is handed
// over. JackQuirks.h says what in here answers which of libjack's ways.
class JackClient {
public:
    // What libjack's threads told since it was last asked.
    struct News {
        bool gone = false;               // the server went away
        bool connectionsChanged = false; // a connection was made or undone, anyone's
        // The full names of the ports that joined the server, in order; set registrationsLost
        // when more came than the client could keep.
        std::vector<std::string> registered;
        bool registrationsLost = false;
    };

    // Opens and activates the client, its port registered first; null when no server answers
    // or the client cannot be had (the trail in MidiLog says why).
    static std::unique_ptr<JackClient> Open();
    // Close().
    ~JackClient();
    JackClient(const JackClient&) = delete;
    JackClient& operator=(const JackClient&) = delete;

    // Readable while news waits; TakeNews() empties it.
    int WakeDescriptor() const;
    News TakeNews();
    // The server went away: nothing more is asked of it.
    bool Gone() const;

    // The name the server gave the client ("Quorvane-01" when the name was taken), and the
    // port's full name.
    std::string Name() const;
    std::string PortName() const;
    // The other clients' MIDI inputs, full names in JACK's order.
    std::vector<std::string> MidiInputs() const;
    // A port of that full name is on the server.
    bool Has(const std::string& fullName) const;
    // Connects the port to an input port by its full name; true when they are connected.
    bool ConnectTo(const std::string& input);
    // Undoes every connection of the port, other programs' too.
    void DisconnectAll();
    // The connections just made (`made`) and undone (`undone`) take effect with the server's
    // next change of graph, a cycle or more away (more when a cycle does not finish): until then
    // the process thread holds what it is given, which would otherwise go out on the graph of
    // before, to nobody or to the device of before. The hold ends two cycles after this thread
    // saw the server's graph show the change (the news of a graph wakes it; an earlier graph's
    // news, late, does not end it), or after 200 ms.
    void AwaitRoute(std::vector<std::string> made, std::vector<std::string> undone = {});
    // The full names of the ports the port is connected to.
    std::vector<std::string> Connections() const;

    // Queues one message for the process thread: due one period after `when` (see DueFrame),
    // or at the start of the next cycle without one; one that finds the ring full is dropped,
    // with a word in the trail.
    void Send(std::span<const std::uint8_t> message, MessageTime when);
    // Waits, a few periods at most, until the process thread has put all it was given into a
    // cycle, and the clients after this one have had it.
    void Drain();
    // The process thread takes nothing more from the ring from the next cycle on; true once it
    // has stopped (a few periods at most), and the ring may be moved.
    bool Hold();
    // Moves what waits in the ring (after a Hold that returned true) into `to`; how many.
    std::size_t MoveUnsentTo(JackMidiRing& to);
    // Queues what waits in `from` behind what waits here.
    void TakeUnsent(JackMidiRing& from);

    // What the process thread and the xrun callback counted.
    std::uint64_t Cycles() const;
    std::uint64_t Xruns() const;

    // For a dead client: its close is safe (the thread that told its news has ended), or its
    // grace is over (a libjack whose thread outlives its server, as PipeWire's does).
    bool Closable() const;
    // Closes the client within kCloseBound: true when closed. A dead one is closed once
    // Closable(); `wait` bounds that wait, and a client that is not closable by then is left open
    // for the process's end. On false libjack keeps working on the client until the process ends.
    bool Close(std::chrono::milliseconds wait);

    // How long a close may take; how long a dead client's news thread has to end before it is
    // closed all the same.
    static constexpr std::chrono::milliseconds kCloseBound{1000};
    static constexpr std::chrono::milliseconds kNotifierGrace{2000};

private:
    // What libjack's threads use: it lives as long as a close may still be under way.
    struct Shared;
    explicit JackClient(std::shared_ptr<Shared> shared);

    // Whether the graph shows what AwaitRoute waits for; tells the process thread once it does.
    void CheckRoute();

    std::shared_ptr<Shared> s_;
    bool closed_ = false;
    std::vector<std::string> routeMade_, routeUndone_; // what AwaitRoute waits for
};

} // namespace quorvane
