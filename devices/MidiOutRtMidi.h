#pragma once

#include "devices/JackServerWatch.h"
#include "devices/MidiOutBackend.h"

#include <memory>

class RtMidiOut;

namespace quorvane {

// The real MIDI output: RtMidi on the ALSA sequencer when it can be opened, on JACK otherwise
// (RtMidi's own choice tries ALSA only). The service is chosen by the first use and kept, so
// device indexes keep one meaning for the whole run. One client stays connected while its
// service lives and opens and closes its one port; a new client replaces it once the service
// is gone. Nothing RtMidi throws gets out of here.
class MidiOutRtMidi : public MidiOutBackend {
public:
    MidiOutRtMidi();
    ~MidiOutRtMidi() override;

    std::vector<std::string> PortNames() override;
    bool Open(int index) override;
    void Send(std::span<const std::uint8_t> message) override;
    void Close() override;
    bool Alive() const override;

private:
    enum class Service { Undecided, Alsa, Jack };

    // A client of the service: the RtMidi output and, on JACK, the watch on the server.
    struct Connection {
        std::unique_ptr<JackServerWatch> watch;
        std::unique_ptr<RtMidiOut> out;
    };
    // A new client; null out when the service is not there.
    Connection Connect();
    // The client to use: the current one while its service lives, else a new one (or null).
    RtMidiOut* Client();
    bool ServiceEnded() const;

    static void OnRtMidiError(int type, const std::string& text, void* self);

    Service service_ = Service::Undecided;
    // Set by the error callback for anything worse than a warning during a call.
    bool failed_ = false;
    Connection connection_;
    bool portOpen_ = false;
};

} // namespace quorvane
