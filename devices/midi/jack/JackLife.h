#pragma once

#include "devices/midi/MidiOutBackend.h"
#include "devices/midi/jack/JackClient.h"
#include "devices/midi/jack/JackWakeWatch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvane {

// The JACK output's client through its life, as states that carry what each needs, on the
// output's worker thread, which alone calls libjack and so may wait on it. docs/DEVELOPMENT.md
// draws the states; each move from one to the next is one handler below.
class JackLife {
public:
    using Clock = std::chrono::steady_clock;
    enum class State {
        Out,       // no client: none asked for yet, the last one closed, or no server answered
        Joining,   // a client is being opened and activated (libjack may wait for the server)
        Up,        // the client serves, its server lives
        Gone,      // its server went away; while a device is chosen it is asked again
        Rejoining, // the client is made anew on the same server, what it had not sent kept
        Closing,   // the client is being closed (libjack may wait for the server)
    };

    // What the worker learns from the life as it goes.
    struct Hooks {
        // The state, each time it changes.
        std::function<void(State)> publish;
        // The client the GUI thread may list on from now on, or none, before it goes.
        std::function<void(const JackClient*)> list;
        // Lifts the route hold, as far as the changes handed over since allow.
        std::function<void()> lift;
    };

    JackLife(std::shared_ptr<JackClient::Link> link, Hooks hooks);
    ~JackLife();
    JackLife(const JackLife&) = delete;
    JackLife& operator=(const JackLife&) = delete;

    State Now() const;

    // A client that serves: the one there is, or a new one; false when no server answers.
    bool Join();
    // A change of route, handed over when the ring had `from` messages written: what came before
    // goes out on the route of before (within kDrainBound; what it could not take is set aside,
    // never to go to the new one), then the port's connections move to what `pick` chooses
    // among the server's MIDI inputs, and the ring waits until the server has them in force
    // (within kLongestRouteWait). The destination routed to, or none: then nothing is open.
    std::optional<std::string> Route(const MidiOutBackend::PickDestination& pick,
                                     std::uint64_t from);
    // Nothing open, the port neither: the client closes, once what came before `from` went out.
    void Unroute(std::uint64_t from);
    // For the shut-down: everything taken goes out, then the client closes. A dead client whose
    // news thread has not ended within kReleaseWait is left open for the process's end.
    void Release();

    // The client's news descriptor while one serves; -1 otherwise.
    int NewsDescriptor() const;
    // The news libjack's threads left.
    void OnNews();
    // What is due by `now`: a try for a server that went away, a look at the watch, the counts.
    void OnTime(Clock::time_point now);
    Clock::time_point NextTime(Clock::time_point now) const;
    // The process thread's realtime priority, while a client serves.
    std::optional<int> ProcessPriority() const;

    // How long what came before a change of route has to go out before it is set aside.
    static constexpr std::chrono::milliseconds kDrainBound{250};
    // How long a route awaited holds the ring: a server that stalls lets it go then.
    static constexpr std::chrono::milliseconds kLongestRouteWait{200};
    // How long a hand-over of the ring waits for a cycle reading it to end.
    static constexpr std::chrono::milliseconds kGateBound{1000};
    // How often a server that went away is asked again while a device is chosen.
    static constexpr std::chrono::milliseconds kRetryInterval{1000};
    // Rejoins in a row without a healthy watch between them; where a new client does not mend
    // it (another client of this process keeps libjack's state), a few tries are enough.
    static constexpr int kMostRejoinsInARow = 3;
    // How long the release waits for a dead client's news thread to end before it leaves the
    // client to the process's end.
    static constexpr std::chrono::milliseconds kReleaseWait{300};

private:
    // What the port serves: its destination, and what is connected to it.
    struct JackRoute {
        std::string destination; // "" the own port alone
        // The full names of the ports the port was connected to, as last heard.
        std::vector<std::string> connections;
        // Connections to make as soon as their ports are there (after the server's return).
        std::vector<std::string> pending;
    };
    struct Out {};
    struct Joining {
        std::optional<JackRoute> route; // to make again on the new client
    };
    struct Up {
        std::unique_ptr<JackClient> client;
        std::optional<JackRoute> route;
    };
    struct Gone {
        std::unique_ptr<JackClient> dead; // none once closed
        std::optional<JackRoute> route;   // while a device is chosen: asked again
        Clock::time_point retryAt;
    };
    struct Rejoining {
        std::optional<JackRoute> route; // the old client's, connected as it was
    };
    struct Closing {};
    using Life = std::variant<Out, Joining, Up, Gone, Rejoining, Closing>;

    // The transitions, one each. The blocking call a move waits on runs between two of them.
    void StartJoin(Out from);                          // Out -> Joining
    bool StartRejoinAfterGone(Gone& from);             // Gone -> Joining
    void Joined(std::unique_ptr<JackClient> client);   // Joining -> Up
    void JoinFailed();                                 // Joining -> Out/Gone
    void ServerGone();                                 // Up -> Gone
    void StartRejoin();                                // Up -> Rejoining
    void Rejoined(std::unique_ptr<JackClient> client); // Rejoining -> Up
    void RejoinFailed();                               // Rejoining -> Gone
    void StartClose();                                 // Up -> Closing
    void Closed();                                     // Closing -> Out
    void ForgetRoute(Gone& gone);                      // Gone, no device

    void Become(Life next);
    template <class S> S Take();
    Up* IfUp();
    // Up, and its server's end not yet taken in by this thread: it is taken in first.
    Up* StillUp();
    JackRingGate& Gate() const { return link_->gate; }
    JackMidiRing& Ring() const { return link_->ring; }

    // Opens a client, numbered as the next reader of the ring.
    std::unique_ptr<JackClient> OpenClient();
    // Hands the ring to nobody, for the worker: false when a cycle would not let go.
    bool HoldRing(const char* why);
    // Sets aside what waits before `limit`; `why`, when given, is told with how many.
    void SetAside(std::uint64_t limit, const char* why);
    // Waits until what came before `from` went out on the route of before, and the clients
    // after this one have had it; what did not go out within kDrainBound is set aside.
    void Drain(Up& up, std::uint64_t from);
    // Holds what is sent from now on until the server has `made` and not `undone` in force.
    void AwaitRoute(Up& up, std::uint64_t graphsBefore, const std::vector<std::string>& made,
                    const std::vector<std::string>& undone);
    // Connects the pending ports that are there now, each awaited; true when it connected any.
    bool ConnectPending(Up& up);
    // On a new client: the route's connections made as their ports come; after a server's
    // return the destination among them (the device stays chosen), after a rejoin only what the
    // old client had (a connection the user took away stays away).
    enum class Destination { Connect, AsItWas };
    void Restore(Up& up, Destination destination);
    void OnRegistered(Up& up, const std::string& port);
    // A return (the server's, a destination's) is watched for a while (JackWakeWatch).
    void Watch(Up& up);
    void CheckWatch(Clock::time_point now);
    void Retry();
    void TellCounts();

    std::shared_ptr<JackClient::Link> link_;
    Hooks hooks_;
    Life life_ = Out{};
    JackRingGate::Reader clients_ = 0; // clients opened so far; each reads the ring as its number
    // Where the ring stood when the last drain was through: nothing went out since.
    std::uint64_t drained_ = 0;
    JackWakeWatch watch_;
    std::optional<Clock::time_point> watchAt_;
    int rejoinsInARow_ = 0;
    std::uint64_t toldExpired_ = 0, toldRefused_ = 0;
    Clock::time_point countsAt_{};
};

} // namespace quorvane
