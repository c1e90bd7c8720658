// Which MIDI system the chooser takes, asked or by itself. This machine has no ALSA sequencer,
// so the systems are stand-ins here that answer or not as each case says; the same choice on
// the real systems is in MidiChooserJackTest.cpp and the end-to-end tests.
#include "FakeMidiOut.h"
#include "devices/midi/MidiOutChooser.h"

#include <cctype>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorvane;
using ::testing::ElementsAreArray;
using Reason = MidiOutChooser::Reason;

namespace {

// One system's output: it tells the shared trail what the chooser did with it.
class SystemOutput : public FakeMidiOut {
public:
    // The trail entry is written as the object is made, so a system the chooser passes over shows
    // by having no "made" entry. The base class gets `ignored_` for its own use; nothing here
    // reads it.
    SystemOutput(std::string system, std::vector<std::string>* trail)
        : FakeMidiOut(&ignored_), system_(std::move(system)), trail_(trail) {
        trail_->push_back(system_ + " made");
        // The device list carries the system's name, so "jack synth" or "alsa synth" from the
        // chooser tells which output it asked.
        names = {system_ + " synth"};
    }
    // The trail must outlive the output. The output still held at the end dies with the chooser,
    // after the trail was compared, so its "gone" is in no expected trail.
    ~SystemOutput() override { trail_->push_back(system_ + " gone"); }
    void JoinEarly() override { trail_->push_back(system_ + " joins early"); }

private:
    std::string system_;
    // Not owned. Both systems write to the same vector, so the order of steps between them shows
    // too.
    std::vector<std::string>* trail_;
    std::vector<std::string> ignored_;
};

// The trail is compared whole, so a step left out of it is a claim that the step does not happen.
// `what` also becomes the test's name and must stay distinct once punctuation and spaces are
// dropped.
struct ChoiceCase {
    const char* what;
    MidiSystem asked;
    bool joinEarly; // the program's start-up does; --list-devices does not
    bool jackAnswers;
    bool alsaAnswers;
    MidiOutChooser::Choice want;
    std::vector<std::string> trail; // until the choice has been used
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChoiceCase.
void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.what;
}

class MidiChoiceTest : public ::testing::TestWithParam<ChoiceCase> {
protected:
    // `answers` is held by reference and read only when the system is asked, so a test can change
    // the flag after the chooser is built. It must name something that outlives the chooser, as
    // the fixture's members do. `name` is copied, since the caller's string is a temporary.
    MidiOutChooser::MakeCandidate System(const std::string& name, const bool& answers) {
        return [this, name, &answers] {
            auto output = std::make_unique<SystemOutput>(name, &trail);
            return MidiOutChooser::Candidate{std::move(output),
                                             [this, name, &answers] {
                                                 // Written on each call, so asking a system twice
                                                 // would leave a second entry and fail the
                                                 // comparison.
                                                 trail.push_back(name + " asked");
                                                 return answers;
                                             }};
        };
    }

    // A fixture member, and so still there when the test body's chooser destroys its outputs.
    std::vector<std::string> trail;
    bool jackAnswers = false;
    bool alsaAnswers = false;
};

TEST_P(MidiChoiceTest, TakesTheSystemAskedForOrTheOneThatAnswers) {
    const ChoiceCase& c = GetParam();
    jackAnswers = c.jackAnswers;
    alsaAnswers = c.alsaAnswers;
    // The ALSA maker comes first in the arguments, though auto tries JACK first; swapping the two
    // would mix up the systems' names.
    MidiOutChooser chooser(c.asked, System("alsa", alsaAnswers), System("jack", jackAnswers));
    // Called for ALSA cases as well, whose trails hold no "joins early" entry.
    if (c.joinEarly)
        chooser.JoinEarly();
    const std::string chosen = c.want.system == MidiSystem::Jack ? "jack" : "alsa";
    EXPECT_EQ(chooser.Destinations(), std::vector<std::string>{chosen + " synth"});

    // The choice holds for the run, though the other system's server comes up meanwhile.
    jackAnswers = alsaAnswers = true;
    // Starts empty, so a Route() that never calls back, or hands over no destination, fails the
    // check. It is read right after the call, which must therefore call back before it returns.
    std::optional<std::string> routed;
    chooser.Route([](const std::vector<std::string>& names) { return names.at(0); },
                  [&routed](std::optional<std::string> destination) { routed = destination; });
    EXPECT_EQ(routed, chosen + " synth");
    EXPECT_EQ(chooser.Destinations(), std::vector<std::string>{chosen + " synth"});
    // Still the first answer: in "auto, neither" both flags are true by now, yet `answered` has to
    // be false.
    const MidiOutChooser::Choice& choice = chooser.Choose();
    EXPECT_EQ(choice.system, c.want.system);
    EXPECT_EQ(choice.reason, c.want.reason);
    EXPECT_EQ(choice.answered, c.want.answered);
    // Compares order and number, so it also shows that the second Destinations(), Route() and
    // Choose() made, joined and asked nothing further.
    EXPECT_THAT(trail, ElementsAreArray(c.trail));
}

// The three flags in a row are joinEarly, jackAnswers and alsaAnswers: true, false, true means an
// early join, no JACK server and a sequencer that opens.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiChoiceTest,
    ::testing::Values(ChoiceCase{"auto, a JACK server answers its early join",
                                 MidiSystem::Auto,
                                 true,
                                 true,
                                 true,
                                 {MidiSystem::Jack, Reason::JackAnswered, true},
                                 {"jack made", "jack joins early", "jack asked"}},
                      ChoiceCase{"auto, a JACK server answers, no early join",
                                 MidiSystem::Auto,
                                 false,
                                 true,
                                 false,
                                 {MidiSystem::Jack, Reason::JackAnswered, true},
                                 {"jack made", "jack asked"}},
                      // JACK's output goes once the sequencer is taken.
                      ChoiceCase{"auto, no JACK server, the sequencer opens",
                                 MidiSystem::Auto,
                                 true,
                                 false,
                                 true,
                                 {MidiSystem::Alsa, Reason::NoJackServer, true},
                                 {"jack made", "jack joins early", "jack asked", "alsa made",
                                  "alsa asked", "jack gone"}},
                      // JACK stays: a server started during the run is joined by the next open.
                      ChoiceCase{"auto, neither",
                                 MidiSystem::Auto,
                                 true,
                                 false,
                                 false,
                                 {MidiSystem::Jack, Reason::Neither, false},
                                 {"jack made", "jack joins early", "jack asked", "alsa made",
                                  "alsa asked", "alsa gone"}},
                      // JACK is never made, let alone joined.
                      ChoiceCase{"alsa, with a JACK server there",
                                 MidiSystem::Alsa,
                                 true,
                                 true,
                                 true,
                                 {MidiSystem::Alsa, Reason::Asked, true},
                                 {"alsa made", "alsa asked"}},
                      ChoiceCase{"alsa, no sequencer",
                                 MidiSystem::Alsa,
                                 true,
                                 true,
                                 false,
                                 {MidiSystem::Alsa, Reason::Asked, false},
                                 {"alsa made", "alsa asked"}},
                      ChoiceCase{"jack, no server, the sequencer there",
                                 MidiSystem::Jack,
                                 true,
                                 false,
                                 true,
                                 {MidiSystem::Jack, Reason::Asked, false},
                                 {"jack made", "jack joins early", "jack asked"}},
                      ChoiceCase{"jack, a server there, no early join",
                                 MidiSystem::Jack,
                                 false,
                                 true,
                                 true,
                                 {MidiSystem::Jack, Reason::Asked, true},
                                 {"jack made", "jack asked"}}),
    [](const auto& info) {
        // "auto, no JACK server" becomes "AutoNoJACKServer".
        std::string name;
        bool word = true;
        // GoogleTest takes only letters, digits and underscores in a test name, so other
        // characters are dropped.
        for (const char* p = info.param.what; *p; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += word ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            // Only a space starts a new word. In "auto, no" the comma clears the flag, the space
            // sets it again, and the "n" comes out as "N".
            word = *p == ' ';
        }
        return name;
    });

} // namespace
