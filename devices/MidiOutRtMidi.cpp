#include "devices/MidiOutRtMidi.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

namespace quorvane {

namespace {
constexpr const char* kClientName = "Quorvane";
constexpr const char* kPortName = "Quorvane";

std::string PlaceholderName(unsigned index) {
    return "MIDI output " + std::to_string(index) + " (name unavailable)";
}

void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void DropJackMessage(const char*) {}

// libasound and libjack print their failures and notices on stderr by themselves, for instance
// on every start without a sequencer or without a JACK server. The program tells the user what
// is missing in its own words and keeps no log, so their lines go nowhere: the handlers get no
// context to keep them in. Both hooks are process-wide by the libraries' design.
void SilenceLibraryMessages() {
    snd_lib_error_set_handler(&DropAlsaMessage);
    jack_set_error_function(&DropJackMessage);
    jack_set_info_function(&DropJackMessage);
}

// RtMidi prints its failure on std::cerr before its constructor throws, and takes an error
// callback only once constructed. So the open it would fail on is tried here first, and RtMidi
// is asked only when it succeeded. That leaves stderr itself alone (muting it around the
// constructor would swallow other threads' output too); should the sequencer vanish between
// the two opens, RtMidi's line shows.
bool AlsaSequencerOpens() {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
        return false;
    snd_seq_close(seq);
    return true;
}
} // namespace

MidiOutRtMidi::MidiOutRtMidi() {
    SilenceLibraryMessages();
}

MidiOutRtMidi::~MidiOutRtMidi() {
    Close();
}

void MidiOutRtMidi::OnRtMidiError(int type, const std::string&, void* self) {
    // Warnings (a bad port number, a send the service refused) are RtMidi's way of telling
    // and leave the object usable; the rest mean the call did not do its job.
    if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
        static_cast<MidiOutRtMidi*>(self)->failed_ = true;
}

std::unique_ptr<RtMidiOut> MidiOutRtMidi::NewOutput(Service service) {
    if (service == Service::Alsa && !AlsaSequencerOpens())
        return nullptr;
    const RtMidi::Api api = service == Service::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
    try {
        auto out = std::make_unique<RtMidiOut>(api, kClientName);
        // RtMidi reports through the callback once it is set; before that, it throws.
        out->setErrorCallback([](RtMidiError::Type type, const std::string& text,
                                 void* self) { OnRtMidiError(type, text, self); },
                              this);
        return out;
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

MidiOutRtMidi::Connection MidiOutRtMidi::Connect() {
    Connection c;
    if (service_ != Service::Jack) {
        c.out = NewOutput(Service::Alsa);
        if (c.out || service_ == Service::Alsa) {
            service_ = Service::Alsa;
            return c;
        }
        service_ = Service::Jack;
    }
    // The watch joins first: with no server, RtMidi is not even asked (its warning would go
    // to stderr), and a server that dies from here on is heard.
    c.watch = std::make_unique<JackServerWatch>();
    if (!c.watch->Start())
        return {};
    c.out = NewOutput(Service::Jack);
    if (!c.out)
        return {};
    return c;
}

bool MidiOutRtMidi::ServiceEnded() const {
    return connection_.watch && connection_.watch->Ended();
}

RtMidiOut* MidiOutRtMidi::Client() {
    if (connection_.out && !ServiceEnded())
        return connection_.out.get();
    // On a dead JACK server RtMidi's close waits one second for a process cycle that never
    // comes; there is no way around it from outside, and it happens once per lost server.
    connection_ = {};
    portOpen_ = false;
    connection_ = Connect();
    return connection_.out.get();
}

RtMidiOut* MidiOutRtMidi::FreshOutput() {
    // The old client goes first, taking its port and every subscription to it along.
    connection_.out.reset();
    connection_.openedFor.reset();
    connection_.out = NewOutput(service_);
    return connection_.out.get();
}

std::vector<std::string> MidiOutRtMidi::PortNames() {
    std::vector<std::string> names;
    RtMidiOut* out = Client();
    if (!out)
        return names;
    try {
        const unsigned count = out->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            // A port that left between the count and this query reads as "".
            std::string name = out->getPortName(i);
            names.push_back(name.empty() ? PlaceholderName(i) : std::move(name));
        }
    } catch (const RtMidiError&) {
    }
    return names;
}

bool MidiOutRtMidi::Open(int index) {
    Close();
    if (index < -1)
        return false;
    RtMidiOut* out = Client();
    if (!out)
        return false;
    failed_ = false;
    try {
        // Both services answer an index past the end with a mere warning (JACK even with an
        // open port connected to nothing), so the index is checked here.
        if (index >= 0 && static_cast<unsigned>(index) >= out->getPortCount())
            return false;
        // An ALSA client keeps its one sequencer port for life: closePort removes only the
        // subscription its own openPort made, so connections other programs made to
        // "Quorvane" would go on receiving after a change of device. Deleting the client
        // deletes the port with every subscription to it. JACK's closePort unregisters the
        // port, connections and all, so its client stays: libjack copes worst with clients
        // closed often (see Connection).
        if (service_ == Service::Alsa && connection_.openedFor && *connection_.openedFor != index) {
            out = FreshOutput();
            if (!out)
                return false;
        }
        connection_.openedFor = index;
        if (index == -1)
            out->openVirtualPort(kPortName);
        else
            out->openPort(static_cast<unsigned>(index), kPortName);
    } catch (const RtMidiError&) {
        failed_ = true;
    }
    portOpen_ = true;
    if (failed_ || ServiceEnded()) {
        // A port may stand half made (created, not connected): nothing stays open.
        Close();
        return false;
    }
    return true;
}

void MidiOutRtMidi::Send(std::span<const std::uint8_t> message, MessageTime /*when*/) {
    // After the JACK server's death RtMidi's sendMessage takes bytes until its ring buffer is
    // full and then spins forever: it must not be called on a dead server.
    if (!portOpen_ || ServiceEnded())
        return;
    try {
        connection_.out->sendMessage(message.data(), message.size());
    } catch (const RtMidiError&) {
    }
}

void MidiOutRtMidi::Close() {
    if (!portOpen_)
        return;
    portOpen_ = false;
    if (ServiceEnded()) {
        connection_ = {}; // the next use connects anew
        return;
    }
    try {
        connection_.out->closePort();
    } catch (const RtMidiError&) {
    }
}

bool MidiOutRtMidi::Alive() const {
    return !(portOpen_ && ServiceEnded());
}

} // namespace quorvane
