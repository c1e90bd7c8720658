#include "devices/midi/MidiOutRtMidi.h"

#include "devices/midi/MidiLog.h"

#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>

namespace quorvane {

namespace {
std::string PlaceholderName(unsigned index) {
    return "MIDI output " + std::to_string(index) + " (name unavailable)";
}

// The open RtMidi's ALSA client would fail on without a sequencer, tried first so that RtMidi
// is asked only when it succeeds: that leaves stderr itself alone (muting it around the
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

MidiOutRtMidi::MidiOutRtMidi(Api api, PortChangeGate gate) : api_(api), gate_(std::move(gate)) {
    RouteMidiLibraryMessages();
}

MidiOutRtMidi::~MidiOutRtMidi() {
    DropOutput();
}

void MidiOutRtMidi::PassGate() const {
    if (gate_)
        gate_();
}

void MidiOutRtMidi::DropOutput() {
    if (!out_)
        return;
    if (openedFor_) {
        PassGate();
        out_->closePort();
    }
    PassGate();
    out_.reset();
}

void MidiOutRtMidi::OnRtMidiError(int type, const std::string& text, void* self) {
    qCWarning(MidiLog, "RtMidi (error type %d): %s", type, text.c_str());
    // No report comes from an open that did its job: the index is checked before RtMidi is
    // asked, and an open port is kept or its client replaced, never opened twice. A warning
    // (a port number no longer valid) means RtMidi connected nothing.
    static_cast<MidiOutRtMidi*>(self)->failed_ = true;
}

std::unique_ptr<RtMidiOut> MidiOutRtMidi::NewOutput() {
    // RtMidi prints its failure on std::cerr before its constructor throws, and takes an error
    // callback only once constructed.
    if (api_ == Api::Alsa && !AlsaSequencerOpens()) {
        qCInfo(MidiLog, "the ALSA sequencer cannot be opened");
        return nullptr;
    }
    const RtMidi::Api api = api_ == Api::Alsa ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK;
    try {
        auto out = std::make_unique<RtMidiOut>(api, kOutputClientName);
        // RtMidi reports through the callback once it is set; before that, it throws.
        out->setErrorCallback([](RtMidiError::Type type, const std::string& text,
                                 void* self) { OnRtMidiError(type, text, self); },
                              this);
        return out;
    } catch (const RtMidiError& e) {
        qCWarning(MidiLog, "RtMidi output not made: %s", e.what());
        return nullptr;
    }
}

bool MidiOutRtMidi::Connect() {
    if (!out_)
        out_ = NewOutput();
    return out_ != nullptr;
}

std::vector<std::string> MidiOutRtMidi::PortNames() {
    std::vector<std::string> names;
    if (!Connect())
        return names;
    try {
        const unsigned count = out_->getPortCount();
        for (unsigned i = 0; i < count; ++i) {
            // A port that left between the count and this query reads as "".
            std::string name = out_->getPortName(i);
            names.push_back(name.empty() ? PlaceholderName(i) : std::move(name));
        }
    } catch (const RtMidiError& e) {
        qCWarning(MidiLog, "RtMidi port list: %s", e.what());
    }
    return names;
}

bool MidiOutRtMidi::Fail() {
    DropOutput();
    openedFor_.reset();
    destination_.clear();
    return false;
}

bool MidiOutRtMidi::Open(int index) {
    Close();
    if (released_)
        return false;
    if (index < -1) {
        qCWarning(MidiLog, "no MIDI device has the number %d", index);
        return Fail();
    }
    if (!Connect())
        return false;
    failed_ = false;
    try {
        std::string destination;
        if (index >= 0) {
            // Both services answer an index past the end with a mere warning (JACK even with
            // an open port connected to nothing), so the index is checked here.
            const unsigned count = out_->getPortCount();
            if (static_cast<unsigned>(index) >= count) {
                qCWarning(MidiLog, "MIDI device %d is not there: the service lists %u", index,
                          count);
                return Fail();
            }
            destination = out_->getPortName(static_cast<unsigned>(index));
        }
        // The same index naming the same destination keeps the port as it stands, so whatever
        // other programs connected to "Quorvane" stays (a device box re-opens -1 on every
        // keystroke). On ALSA closePort would keep them anyway: it removes only the
        // subscription its own openPort made, and the sequencer port lives as long as the
        // client. A change of device takes a new client, since only deleting the client
        // deletes that port and every subscription to it.
        if (!failed_ && openedFor_ == index && destination_ == destination)
            return open_ = true;
        if (openedFor_) {
            DropOutput();
            openedFor_.reset();
            if (!Connect())
                return Fail();
        }
        openedFor_ = index;
        destination_ = destination;
        PassGate();
        if (index == -1)
            out_->openVirtualPort(kOwnPortName);
        else
            out_->openPort(static_cast<unsigned>(index), kOwnPortName);
        PassGate();
    } catch (const RtMidiError& e) {
        qCWarning(MidiLog, "RtMidi open of device %d: %s", index, e.what());
        failed_ = true;
    }
    if (failed_) {
        // A port may stand half made (created, not connected): nothing stays open.
        qCWarning(MidiLog, "MIDI device %d did not open", index);
        return Fail();
    }
    return open_ = true;
}

void MidiOutRtMidi::Send(std::span<const std::uint8_t> message, MessageTime /*when*/) {
    try {
        out_->sendMessage(message.data(), message.size());
    } catch (const RtMidiError& e) {
        qCWarning(MidiLog, "RtMidi send: %s", e.what());
    }
}

void MidiOutRtMidi::Close() {
    // The port stays for a re-open of the same device (see Open).
    open_ = false;
}

void MidiOutRtMidi::Release() {
    released_ = true;
    open_ = false;
    DropOutput();
    openedFor_.reset();
}

} // namespace quorvane
