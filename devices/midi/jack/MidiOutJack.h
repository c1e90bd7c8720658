#pragma once

#include "devices/midi/MidiOutBackend.h"
#include "devices/midi/MidiOutChooser.h"
#include "devices/midi/jack/JackWakeWatch.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QSocketNotifier;

namespace quorvane {

class JackClient;

// The MIDI output on JACK: one libjack client "Quorvane" with one output port "Quorvane"
// (JackClient), each message placed one period after its moment (JackMidiRing), so every pedal
// reaches the wire at one constant distance from its moment.
//
// The client goes through these states; docs/DEVELOPMENT.md draws them:
//   Out        no client: none asked for yet, the last open failed, or the output was released
//   Joining    JoinEarly()'s thread opens one; the first use takes its outcome
//   Up         the client serves, its server lives
//   Gone       its server went away; while a device is open it is asked again every second, and
//              when it answers the port is made again with the connections it had and to the
//              device by the name it had
//   Rejoining  the client is made anew on the same server (JackWakeWatch said libjack cannot
//              wake the client after it, after a return), its route and what it had not sent
//              moved over
// A destination that goes away and comes back under the same name is connected again.
// libjack's threads leave their news in the client; a QSocketNotifier brings it to the thread
// that made this object, which needs an event loop for it. Everything here runs on that thread.
class MidiOutJack : public QObject, public MidiOutBackend {
    Q_OBJECT
public:
    enum class State { Out, Joining, Up, Gone, Rejoining };

    MidiOutJack();
    ~MidiOutJack() override;
    MidiOutJack(const MidiOutJack&) = delete;
    MidiOutJack& operator=(const MidiOutJack&) = delete;

    std::vector<std::string> PortNames() override;
    bool Open(int index) override;
    void Send(std::span<const std::uint8_t> message, MessageTime when) override;
    void Close() override;
    bool Sending() const override;
    // Opens and activates the client on a thread of its own; the first use takes it.
    void JoinEarly() override;
    void Release() override;
    // The client to use: the current one while its server lives, else a new one; false when
    // no server answers. The first call takes the early join's outcome.
    bool Connect() { return Join(); }

    State ClientState() const { return state_; }

    // How often a server that went away is asked again while a device is open.
    static constexpr std::chrono::milliseconds kRetryInterval{1000};
    // Rejoins in a row without a sound watch between them; where a new client does not mend it
    // (another client of this process keeps libjack's state), a few tries are enough.
    static constexpr int kMostRejoinsInARow = 3;
    // How long the release waits for a dead client's news thread to end before it leaves the
    // client to the process's end.
    static constexpr std::chrono::milliseconds kReleaseWait{300};

private:
    // What the port serves: the device chosen, by its number and the destination that number
    // named then ("" for -1), and what is connected to it.
    struct Route {
        int index = -1;
        std::string destination;
        // The client it was made on (clients_ then): a new client makes it again.
        std::uint64_t client = 0;
        // The full names of the ports the port was connected to, as last heard.
        std::vector<std::string> connections;
        // Connections to make as soon as their ports are there (after the server's return).
        std::vector<std::string> pending;
    };

    // The client to use: the current one while its server lives, else a new one; false when
    // no server answers.
    bool Join();
    // Up, and its server's end not yet heard of by this thread: the end is taken in first.
    bool Up();
    void Take(std::unique_ptr<JackClient> client);
    // Closes the client (`wait`: see JackClient::Close); Out afterwards.
    void Drop(std::chrono::milliseconds wait);
    // Open's failure: nothing stays open, the client and its port neither.
    bool Fail();
    // The news libjack's threads left, on this object's thread.
    void OnNews();
    void OnServerGone();
    void Retry();
    // On a new client: the route's connections made as their ports come; after a server's
    // return the destination among them (the device stays chosen), after a rejoin only what the
    // old client had (a connection the user took away stays away).
    enum class Destination { Connect, AsItWas };
    void Restore(Destination destination);
    // Connects those pending that are there now; true when it connected any.
    bool ConnectPending();
    void OnRegistered(const std::string& port);
    // A return (the server's, a destination's) is watched for a while (JackWakeWatch).
    void Watch();
    void CheckWatch();
    void Rejoin();

    State state_ = State::Out;
    std::unique_ptr<JackClient> client_;
    std::unique_ptr<QSocketNotifier> news_;
    // JoinEarly()'s thread and the client it opened, until the first use takes it.
    std::thread early_;
    std::unique_ptr<JackClient> earlyClient_;
    std::uint64_t clients_ = 0; // clients taken so far
    // Set while the port serves a device, open or closed since (a re-open of the same device
    // keeps what other programs connected to it).
    std::optional<Route> route_;
    // A device is open: Send() is called, and a server that went away is asked again. The one
    // place that knows (MidiPort asks Sending()).
    bool open_ = false;
    bool released_ = false;
    QTimer retry_;
    QTimer watchTimer_;
    JackWakeWatch watch_;
    int rejoinsInARow_ = 0;
};

// The program's own JACK client as MidiOutChooser takes it.
MidiOutChooser::Candidate JackCandidate();

} // namespace quorvane
