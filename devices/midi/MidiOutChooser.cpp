/*
 * Settles once which system's backend carries the MIDI output, then keeps it in chosen_ for the
 * calls passed on to it. Choose makes the decision at the first call that needs an output, or
 * already in JoinEarly when ALSA was asked for. A JACK output begun early waits in joining_ until
 * Choose takes it over and asks whether its server answered.
 */
#include "devices/midi/MidiOutChooser.h"

#include "devices/midi/MidiLog.h"
#include "devices/midi/MidiOutRtMidi.h"

namespace quorvane {

// The raw pointer stays good after the move, which passes on ownership and leaves the object where
// it is; answers may only be called while that output lives. The client Connect opens stays in the
// output for its first use.
MidiOutChooser::Candidate AlsaCandidate() {
    auto output = std::make_unique<MidiOutRtMidi>(MidiOutRtMidi::Api::Alsa);
    MidiOutRtMidi* alsa = output.get();
    return {std::move(output), [alsa] { return alsa->Connect(); }};
}

namespace {

void LogChoice(const MidiOutChooser::Choice& choice) {
    using Reason = MidiOutChooser::Reason;
    const bool jack = choice.system == MidiSystem::Jack;
    const char* output = jack ? "JACK" : "the ALSA sequencer, through RtMidi";
    switch (choice.reason) {
    case Reason::Asked:
        // For JACK asked for without a server this reads "MIDI output: JACK, as asked; no JACK
        // server answers".
        qCInfo(MidiLog, "MIDI output: %s, as asked%s", output,
               choice.answered ? ""
               : jack          ? "; no JACK server answers"
                               : "; the ALSA sequencer cannot be opened");
        break;
    case Reason::JackAnswered:
        qCInfo(MidiLog, "MIDI output: %s, since a JACK server answered", output);
        break;
    case Reason::NoJackServer:
        qCInfo(MidiLog, "MIDI output: %s, since no JACK server answered", output);
        break;
    case Reason::Neither:
        qCInfo(MidiLog,
               "MIDI output: %s, since no JACK server answered and the ALSA sequencer cannot "
               "be opened; a JACK server started later is joined",
               output);
        break;
    }
}

} // namespace

MidiOutChooser::MidiOutChooser(MidiSystem asked, MakeCandidate alsa, MakeCandidate jack)
    : asked_(asked), makeAlsa_(std::move(alsa)), makeJack_(std::move(jack)) {}

MidiOutChooser::~MidiOutChooser() = default;

void MidiOutChooser::JoinEarly() {
    if (choice_ || joining_.output)
        return;
    // The ALSA sequencer opens at once; JACK's client joins on a thread of its own.
    if (asked_ == MidiSystem::Alsa) {
        Choose();
        return;
    }
    joining_ = makeJack_();
    joining_.output->JoinEarly();
}

// Moving joining_ out leaves its output null, so Release and LeftBehind then meet the backend in
// chosen_ alone.
MidiOutChooser::Candidate MidiOutChooser::TakeJack() {
    if (joining_.output)
        return std::move(joining_);
    return makeJack_();
}

const MidiOutChooser::Choice& MidiOutChooser::Choose() {
    if (choice_)
        return *choice_;
    Candidate taken;
    switch (asked_) {
    case MidiSystem::Alsa:
        taken = makeAlsa_();
        choice_ = Choice{MidiSystem::Alsa, Reason::Asked, taken.answers()};
        break;
    case MidiSystem::Jack:
        taken = TakeJack();
        choice_ = Choice{MidiSystem::Jack, Reason::Asked, taken.answers()};
        break;
    case MidiSystem::Auto:
        taken = TakeJack();
        if (taken.answers()) {
            choice_ = Choice{MidiSystem::Jack, Reason::JackAnswered, true};
            break;
        }
        // JACK's output is kept while the sequencer is tried: without either, JACK stays, since
        // a server started during the run is joined by the next open.
        if (Candidate alsa = makeAlsa_(); alsa.answers()) {
            // Replacing taken destroys the JACK output tried before.
            taken = std::move(alsa);
            choice_ = Choice{MidiSystem::Alsa, Reason::NoJackServer, true};
        } else {
            choice_ = Choice{MidiSystem::Jack, Reason::Neither, false};
        }
        break;
    }
    chosen_ = std::move(taken.output);
    LogChoice(*choice_);
    return *choice_;
}

// When nothing was chosen, an early JACK output is still in joining_ and has to be released there.
// The outputs are not destroyed here, so LeftBehind can still ask them afterwards.
void MidiOutChooser::Release() {
    if (chosen_)
        chosen_->Release();
    if (joining_.output)
        joining_.output->Release();
}

bool MidiOutChooser::LeftBehind() const {
    return (chosen_ && chosen_->LeftBehind()) || (joining_.output && joining_.output->LeftBehind());
}

MidiOutBackend& MidiOutChooser::Output() {
    Choose();
    return *chosen_;
}

} // namespace quorvane
