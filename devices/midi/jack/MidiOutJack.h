#pragma once

#include "devices/midi/MidiOutBackend.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/midi/jack/JackLife.h"
#include "devices/midi/jack/JackWorker.h"

#include <QObject>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace quorvane {

// The MIDI output on JACK: one libjack client "Quorvane" with one output port "Quorvane", each
// message placed one period after its moment, so every pedal reaches the wire at one constant
// distance from it. The client's life (JackLife) runs on a worker of the output's own
// (JackWorker), since libjack may wait on its server for any time at all; the GUI thread only
// hands work over and takes the outcomes, which come through a QSocketNotifier, so the thread
// that made this object needs an event loop. Every change of route has an outcome within
// kRouteBound, whatever the server does; the release ends within kReleaseBound.
class MidiOutJack : public QObject, public MidiOutBackend {
    Q_OBJECT
public:
    using State = JackLife::State;

    MidiOutJack();
    ~MidiOutJack() override;
    MidiOutJack(const MidiOutJack&) = delete;
    MidiOutJack& operator=(const MidiOutJack&) = delete;

    std::vector<std::string> Destinations() override;
    void Route(PickDestination pick, RouteDone done) override;
    void AwaitRoutes() override;
    bool Send(std::span<const std::uint8_t> message, MessageTime when, MessageRole role) override;
    bool Serving() const override;
    // Opens and activates the client on the worker; the first use takes it.
    void JoinEarly() override;
    void Release() override;
    bool LeftBehind() const override { return leftBehind_; }
    std::optional<int> RealtimePriority() const override;

    // The first use waits for the join (the early one, or one asked for now), kJoinBound at
    // most: whether a server answered. Later calls only tell whether one serves.
    bool Connect();
    // The client's state as the worker last told it; asking changes nothing.
    State ClientState() const;

    // How long the first use waits for the join: a server that does not answer by then counts as
    // none for this start, and the next change of device tries again.
    static constexpr std::chrono::milliseconds kJoinBound{2000};
    // How long a change of device may take before it counts as failed.
    static constexpr std::chrono::milliseconds kRouteBound{3000};
    // How long the shut-down waits for what was sent to go out and the client to close.
    static constexpr std::chrono::milliseconds kReleaseBound{1000};

signals:
    // Each state the client went through, in order, as the worker tells it.
    void ClientStateChanged(quorvane::JackLife::State state);

private:
    struct Pending {
        std::shared_ptr<JackWorker::Request> request;
        RouteDone done;
    };

    // Runs the outcomes that came.
    void OnTold();
    // A change whose deadline passed counts as failed; its late outcome counts for nothing.
    void GiveUp(std::uint64_t id);

    std::shared_ptr<JackWorker> worker_;
    std::unique_ptr<QSocketNotifier> told_;
    std::deque<Pending> pending_;
    // The first join, until the first use took it; whether it was missed.
    std::shared_ptr<JackWorker::Request> join_;
    bool firstUse_ = true;
    bool joinMissed_ = false;
    bool released_ = false;
    bool leftBehind_ = false;
};

// The program's own JACK client as MidiOutChooser takes it.
MidiOutChooser::Candidate JackCandidate();

} // namespace quorvane
