#pragma once

#include "devices/midi/MidiOutBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class RtMidiOut;

namespace quorvane {

// A MIDI output on RtMidi. The program uses it on the ALSA sequencer only (MidiOutChooser); the
// JACK API is there so that the tests can run this very code against a JACK server, since the
// machines they run on have no sequencer. One RtMidi client serves while the index stays; a
// change of device replaces it. Nothing RtMidi throws gets out of here, and everything it
// reports goes to MidiLog.
class MidiOutRtMidi : public MidiOutBackend {
public:
    enum class Api { Alsa, Jack };

    // Called, on JACK, before RtMidi adds or removes a port, after it opened one, and between
    // closing a port and destroying its client. jackd2's libjack walks a client's list of ports,
    // unlocked, on its notification thread whenever the server tells it of latencies (after every
    // change of the graph), and RtMidi adds and removes ports on an active client: the tests that
    // run this code on JACK wait there until the server has told everyone of the last change.
    // RtMidi's JACK output also frees its ring before it closes its client, so a cycle under
    // way at the close could read the freed ring: the wait after the close outlasts a cycle.
    // And it sends on a new connection at once, before the server has taken the connection in
    // (which a cycle that does not finish puts off): the wait after an open outlasts that.
    using PortChangeGate = std::function<void()>;

    explicit MidiOutRtMidi(Api api, PortChangeGate gate = {});
    ~MidiOutRtMidi() override;

    // Makes the client unless there is one; false when the service cannot be had (on ALSA: no
    // sequencer, found without a word on stderr).
    bool Connect();

    std::vector<std::string> PortNames() override;
    bool Open(int index) override;
    void Send(std::span<const std::uint8_t> message, MessageTime when) override;
    void Close() override;
    // RtMidi tells nothing of a service's end; the ALSA sequencer does not go away.
    bool Sending() const override { return open_; }
    void Release() override;

private:
    // A new RtMidi output with the error callback set; null when it cannot be made.
    std::unique_ptr<RtMidiOut> NewOutput();
    // The open failed: nothing of it stays.
    bool Fail();
    // Closes out_'s port, then destroys it (each step behind the gate).
    void DropOutput();
    void PassGate() const;

    static void OnRtMidiError(int type, const std::string& text, void* self);

    Api api_;
    PortChangeGate gate_;
    std::unique_ptr<RtMidiOut> out_;
    // The index out_'s port was opened for and the destination it named then ("" for -1); none
    // while its port was never opened.
    std::optional<int> openedFor_;
    std::string destination_;
    // Set by the error callback for anything RtMidi reports during an open.
    bool failed_ = false;
    // A device is open: between a successful Open() and Close().
    bool open_ = false;
    bool released_ = false;
};

} // namespace quorvane
