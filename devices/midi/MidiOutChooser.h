#pragma once

#include "core/MidiSystem.h"
#include "devices/midi/MidiOutBackend.h"

#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// The program's MIDI output on the system asked for: RtMidi on the ALSA sequencer, or the
// program's own JACK client. Auto takes JACK when a JACK server answers (the early join's
// outcome counts; none is ever started), else the ALSA sequencer when it opens, else JACK, the
// one system that can still come during the run. The system is chosen at the first use and
// kept, so device numbers keep one meaning for the whole run; a forced ALSA never touches JACK.
class MidiOutChooser : public MidiOutBackend {
public:
    // Why the system in use is the one it is.
    enum class Reason {
        Asked,        // alsa or jack was asked for
        JackAnswered, // auto: a JACK server answered
        NoJackServer, // auto: none did, and the ALSA sequencer opened
        Neither,      // auto: no JACK server answered and the ALSA sequencer did not open
    };
    struct Choice {
        MidiSystem system; // Alsa or Jack
        Reason reason;
        bool answered; // the system's service answered when it was chosen
    };

    // One system's output as the chooser takes it: the backend, and the question whether its
    // service answers now (an early join's outcome is that answer).
    struct Candidate {
        std::unique_ptr<MidiOutBackend> output;
        std::function<bool()> answers;
    };
    using MakeCandidate = std::function<Candidate()>;

    // The outputs of the two systems; tests put their own in place of the systems'.
    MidiOutChooser(MidiSystem asked, MakeCandidate alsa, MakeCandidate jack);
    ~MidiOutChooser() override;

    // The system in use and why; chooses it now unless that is done.
    const Choice& Choose();

    std::vector<std::string> Destinations() override { return Output().Destinations(); }
    void Route(PickDestination pick, RouteDone done) override {
        Output().Route(std::move(pick), std::move(done));
    }
    void AwaitRoutes() override {
        if (chosen_)
            chosen_->AwaitRoutes();
    }
    // Only once a route is made (MidiPort sends nothing before), so after the choice: the system
    // is chosen on the GUI thread before any thread sends.
    bool Send(std::span<const std::uint8_t> message, MessageTime when, MessageRole role) override {
        return chosen_ && chosen_->Send(message, when, role);
    }
    bool Serving() const override { return chosen_ && chosen_->Serving(); }
    // ALSA is chosen at once; JACK, asked for or to be tried first, starts its join.
    void JoinEarly() override;
    void Release() override;
    bool LeftBehind() const override;
    std::optional<int> RealtimePriority() const override {
        return chosen_ ? chosen_->RealtimePriority() : std::nullopt;
    }

private:
    MidiOutBackend& Output();
    // The JACK candidate, joining early or made now.
    Candidate TakeJack();

    MidiSystem asked_;
    MakeCandidate makeAlsa_;
    MakeCandidate makeJack_;
    // JACK's output from JoinEarly() until the choice.
    Candidate joining_;
    std::unique_ptr<MidiOutBackend> chosen_;
    std::optional<Choice> choice_;
};

// The ALSA sequencer's output, RtMidi on ALSA, as the chooser takes it.
MidiOutChooser::Candidate AlsaCandidate();

} // namespace quorvane
