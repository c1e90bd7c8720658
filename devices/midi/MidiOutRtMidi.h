#pragma once

#include "devices/midi/MidiOutBackend.h"
#include "devices/midi/MpscRing.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class RtMidiOut;

namespace quorvane {

// A MIDI output on RtMidi. The program uses it on the ALSA sequencer only (MidiOutChooser); the
// JACK API is there so that the tests can run this very code against a JACK server, since the
// machines they run on have no sequencer. One RtMidi client serves a route; a change of route
// replaces it. Nothing RtMidi throws gets out of here, and everything it reports goes to MidiLog.
//
// RtMidi is not made for calls from two threads at once, and the pedal thread and the GUI thread
// both send: a message goes into a ring, and whichever thread gets the turn first hands all that
// waits to RtMidi, so no sender ever waits for another. The GUI thread takes the turn, waiting
// for the sender that has it, to list and to change the route.
class MidiOutRtMidi : public MidiOutBackend {
public:
    enum class Api { Alsa, Jack };

    // Called, on JACK, before RtMidi adds or removes a port, after it opened one, and between
    // closing a port and destroying its client, since on JACK RtMidi changes ports on an active
    // client, frees its ring before it closes its client, and sends on a new connection before
    // the server has it in force. A caller on JACK waits there until the server is quiet.
    using PortChangeGate = std::function<void()>;

    explicit MidiOutRtMidi(Api api, PortChangeGate gate = {});
    ~MidiOutRtMidi() override;

    // Makes the client unless there is one; false when the service cannot be had (on ALSA: no
    // sequencer, found without a word on stderr).
    bool Connect();

    std::vector<std::string> Destinations() override;
    void Route(PickDestination pick, RouteDone done) override;
    bool Send(std::span<const std::uint8_t> message, MessageTime when, MessageRole role) override;
    // RtMidi tells nothing of a service's end; the ALSA sequencer does not go away.
    bool Serving() const override { return open_.load(std::memory_order_acquire); }
    void Release() override;

private:
    struct Message {
        std::uint8_t bytes[3];
        std::uint8_t size;
    };

    // A new RtMidi output with the error callback set; null when it cannot be made.
    std::unique_ptr<RtMidiOut> NewOutput();
    std::vector<std::string> PortNames();
    // Opens a port on a new client for the destination; false when it did not open.
    bool OpenPort(const std::string& destination, const std::vector<std::string>& names);
    // Closes out_'s port, then destroys it (each step behind the gate).
    void DropOutput();
    void PassGate() const;
    // Hands what waits to RtMidi, if no other thread has the turn; it then does.
    void Flush();
    // With the turn: hands what waits to RtMidi, or drops it without an output.
    void SendWaiting();
    // The turn, for the GUI thread's own use of out_.
    void TakeTurn();
    void EndTurn();

    static void OnRtMidiError(int type, const std::string& text, void* self);

    Api api_;
    PortChangeGate gate_;
    std::unique_ptr<RtMidiOut> out_;
    // Set by the error callback for anything RtMidi reports during an open.
    bool failed_ = false;
    // out_'s port was opened (isPortOpen() tells nothing of a virtual port).
    bool portOpen_ = false;
    // A route is made and its port open: Send() takes messages.
    std::atomic<bool> open_{false};
    // A thread has the turn: it alone calls out_.
    std::atomic<bool> turn_{false};
    MpscRing<Message, 1024> waiting_;
};

} // namespace quorvane
