#pragma once

#include "devices/JackServerWatch.h"
#include "devices/MidiOutBackend.h"

#include <memory>
#include <optional>

class RtMidiOut;

namespace quorvane {

// The real MIDI output: RtMidi on the ALSA sequencer when it can be opened, on JACK otherwise
// (RtMidi's own choice tries ALSA only). The service is chosen by the first use and kept, so
// device indexes keep one meaning for the whole run. One client stays connected while its
// service lives and opens and closes its one port; the service's end replaces it, and so does
// a change of device on ALSA. Nothing RtMidi throws gets out of here, and the failures met on
// the way (no sequencer, no JACK server) print nothing.
class MidiOutRtMidi : public MidiOutBackend {
public:
    MidiOutRtMidi();
    ~MidiOutRtMidi() override;

    std::vector<std::string> PortNames() override;
    bool Open(int index) override;
    void Send(std::span<const std::uint8_t> message, MessageTime when) override;
    void Close() override;
    bool Alive() const override;

private:
    enum class Service { Undecided, Alsa, Jack };

    // A client of the service: the RtMidi output and, on JACK, the watch on the server.
    struct Connection {
        // Declared first, so it is closed last: libjack leaves a lock taken for good when a
        // client is closed while its notification thread handles another client's leaving
        // (jack2 issue 395). The output's close waits for the server first, which gives its
        // thread the time; the watch's close would come within microseconds of the news.
        std::unique_ptr<RtMidiOut> out;
        std::unique_ptr<JackServerWatch> watch;
        // The index out's port was last opened for; none while it never was.
        std::optional<int> openedFor;
    };
    // A new client; null out when the service is not there.
    Connection Connect();
    // A new RtMidi output on the service with the error callback set; null when it fails.
    std::unique_ptr<RtMidiOut> NewOutput(Service service);
    // The client to use: the current one while its service lives, else a new one (or null).
    RtMidiOut* Client();
    // Replaces the RtMidi output by a new one whose port never served a device (ALSA).
    RtMidiOut* FreshOutput();
    bool ServiceEnded() const;

    static void OnRtMidiError(int type, const std::string& text, void* self);

    Service service_ = Service::Undecided;
    // Set by the error callback for anything worse than a warning during a call.
    bool failed_ = false;
    Connection connection_;
    bool portOpen_ = false;
};

} // namespace quorvane
