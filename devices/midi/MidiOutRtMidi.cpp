#include "devices/midi/MidiOutRtMidi.h"

#include "devices/midi/MidiLog.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <rtmidi/RtMidi.h>
#include <thread>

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
    TakeTurn();
    DropOutput();
    EndTurn();
}

void MidiOutRtMidi::PassGate() const {
    if (gate_)
        gate_();
}

void MidiOutRtMidi::TakeTurn() {
    // A sender with the turn hands a few messages to RtMidi: microseconds.
    while (turn_.exchange(true, std::memory_order_acquire))
        std::this_thread::yield();
}

void MidiOutRtMidi::EndTurn() {
    turn_.store(false, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

void MidiOutRtMidi::Flush() {
    // A sender that finds the turn taken leaves its message to the thread that has it, which
    // looks again once it has let go: the fences make sure one of the two sees the other.
    while (waiting_.Ready() && !turn_.exchange(true, std::memory_order_acquire)) {
        SendWaiting();
        EndTurn();
    }
}

void MidiOutRtMidi::SendWaiting() {
    while (const Message* m = waiting_.Next()) {
        if (out_) {
            try {
                out_->sendMessage(m->bytes, m->size);
            } catch (const RtMidiError& e) {
                qCWarning(MidiLog, "RtMidi send: %s", e.what());
            }
        }
        waiting_.Pop();
    }
}

void MidiOutRtMidi::DropOutput() {
    if (!out_)
        return;
    if (portOpen_) {
        PassGate();
        out_->closePort();
    }
    portOpen_ = false;
    PassGate();
    out_.reset();
}

void MidiOutRtMidi::OnRtMidiError(int type, const std::string& text, void* self) {
    qCWarning(MidiLog, "RtMidi (error type %d): %s", type, text.c_str());
    // No report comes from an open that did its job: a port is opened on a fresh client, never
    // twice. A warning (a port number no longer valid) means RtMidi connected nothing.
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

std::vector<std::string> MidiOutRtMidi::Destinations() {
    TakeTurn();
    std::vector<std::string> names = PortNames();
    EndTurn();
    Flush();
    return names;
}

bool MidiOutRtMidi::OpenPort(const std::string& destination,
                             const std::vector<std::string>& names) {
    // A new route takes a new client: on ALSA only destroying the client deletes its sequencer
    // port and every subscription to it (closePort removes only the one its own openPort made),
    // so connections made for one device do not carry over to the next.
    if (portOpen_)
        DropOutput();
    if (!Connect())
        return false;
    const auto at = std::find(names.begin(), names.end(), destination);
    if (!destination.empty() && at == names.end())
        return false;
    failed_ = false;
    try {
        PassGate();
        if (destination.empty())
            out_->openVirtualPort(kOwnPortName);
        else
            out_->openPort(static_cast<unsigned>(at - names.begin()), kOwnPortName);
        portOpen_ = true;
        PassGate();
    } catch (const RtMidiError& e) {
        qCWarning(MidiLog, "RtMidi open: %s", e.what());
        failed_ = true;
    }
    if (failed_) {
        qCWarning(MidiLog, "MIDI output to %s did not open",
                  destination.empty() ? "its own port" : destination.c_str());
        return false;
    }
    return true;
}

void MidiOutRtMidi::Route(PickDestination pick, RouteDone done) {
    TakeTurn();
    // What was taken before goes out on the route of before.
    SendWaiting();
    std::optional<std::string> destination;
    if (Connect()) {
        const std::vector<std::string> names = PortNames();
        destination = pick(names);
        if (destination && !OpenPort(*destination, names))
            destination.reset();
    }
    // A port may stand half made (created, not connected): nothing stays open.
    if (!destination)
        DropOutput();
    open_.store(destination.has_value(), std::memory_order_release);
    EndTurn();
    Flush();
    done(destination);
}

bool MidiOutRtMidi::Send(std::span<const std::uint8_t> message, MessageTime /*when*/,
                         MessageRole /*role*/) {
    if (!open_.load(std::memory_order_acquire) || message.empty() || message.size() > 3)
        return false;
    Message m{};
    std::copy(message.begin(), message.end(), m.bytes);
    m.size = static_cast<std::uint8_t>(message.size());
    if (!waiting_.Push(m))
        return false;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    Flush();
    return true;
}

void MidiOutRtMidi::Release() {
    TakeTurn();
    SendWaiting();
    open_.store(false, std::memory_order_release);
    DropOutput();
    EndTurn();
}

} // namespace quorvane
