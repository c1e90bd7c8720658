#pragma once

#include "devices/MidiOutBackend.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <jack/types.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvane {

// The MIDI output on JACK: one libjack client "Quorvane" with one output port "Quorvane",
// which also hears the server's end. Each message goes into a lock-free ring that the process
// callback empties, a message with a time at the frame of that time plus one period, so every
// pedal reaches the wire at one constant distance from its moment.
//
// Once a device is open it stays in force: a server that goes away is asked again every
// second, and when it answers the port is made again, with the connections it had and to the
// destination by the name it had. A destination that goes away and comes back under the same
// name is connected again. libjack's threads only copy their news into queued calls; all else
// runs on the thread that made this object, which needs an event loop for that news.
class MidiOutJack : public QObject, public MidiOutBackend {
    Q_OBJECT
public:
    MidiOutJack();
    ~MidiOutJack() override;
    MidiOutJack(const MidiOutJack&) = delete;
    MidiOutJack& operator=(const MidiOutJack&) = delete;

    std::vector<std::string> PortNames() override;
    bool Open(int index) override;
    void Send(std::span<const std::uint8_t> message, MessageTime when) override;
    void Close() override;
    bool Alive() const override;
    // Opens and activates the client on a thread of its own; the first use takes it.
    void JoinEarly() override;

    // How often a server that went away is asked again while a device is in force.
    static constexpr std::chrono::milliseconds kRetryInterval{1000};

private:
    // One libjack client and what its threads share with this object.
    struct Client;

    // The client to use: the current one while its server lives, else a new one; false when
    // no server answers.
    bool Connect();
    // A new client, activated, its callbacks set; null when no server answers.
    std::unique_ptr<Client> OpenClient(std::uint64_t serial);
    // Closes the client; what the port was for stays known, for the server's return. False
    // while a dead client cannot be closed yet: the next try does it.
    bool Disconnect();
    // The client's port serves the device from now on.
    void TakePort();
    // Open's failure: nothing stays open, the client and its port neither.
    bool Fail();
    // Waits, a few periods at most, until the process thread has sent all the port was given.
    void Drain();
    // Disconnects the port once drained, and forgets what it was for and what was connected to it.
    void DropPort();
    // Connects the port to an input port by its full name; true when they are connected.
    bool ConnectTo(const std::string& input);
    // Connects those of pending_ that are there now, and forgets them.
    void ConnectPending();
    // The frame a message due at `when` goes out at; none when it is long past.
    std::optional<jack_nframes_t> DueFrame(std::chrono::steady_clock::time_point when) const;

    // libjack's news, on this object's thread; serial tells which client it came from.
    void OnServerGone(std::uint64_t serial);
    void OnPortRegistered(std::uint64_t serial, jack_port_id_t id);
    void OnConnectionsChanged(std::uint64_t serial);
    void Retry();
    // Looks, a little later, whether libjack could wake the clients after this one meanwhile.
    void ScheduleWakeCheck();
    // Makes the client anew when it could not (JackWakeFailures()), or when libjack holds a
    // client's wake-up file that the server removed, as after the server's return: the same
    // device by its name, the connections the port had.
    void CheckWakes();
    // The client closed and joined anew (Retry()); false when the last tries did not mend it.
    bool Rejoin();
    // libjack holds a wake-up file the server removed that it did not hold before the join.
    bool HoldsNewStaleWakeFile() const;

    std::unique_ptr<Client> client_;
    // JoinEarly()'s thread and the client it opened, until the first use takes it.
    std::thread early_;
    std::unique_ptr<Client> earlyClient_;
    std::uint64_t clients_ = 0; // clients made so far: the next one's serial
    jack_port_t* port_ = nullptr;
    // The index the port was opened for and the destination it was connected to ("" for -1);
    // none while no port was opened since the last change.
    std::optional<int> openedFor_;
    std::string destination_;
    // A device is in force: sends go out, and a server that went away is asked again.
    bool open_ = false;
    // The full names of the ports the port was connected to, as last heard.
    std::vector<std::string> connections_;
    // Connections to make again as soon as their ports are there, after the server's return.
    std::vector<std::string> pending_;
    QTimer retry_;
    std::uint64_t wakeFailuresSeen_ = 0;
    int rejoinsInARow_ = 0; // by CheckWakes(), since it last found the client sound
    // The wake-up files of clients gone that libjack held before the client joined: those of
    // another server, kept by other clients of this process, are no sign against this one.
    std::set<std::string> staleBeforeJoin_;
};

} // namespace quorvane
