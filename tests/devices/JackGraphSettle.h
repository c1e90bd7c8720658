#pragma once

#include <atomic>
#include <cstdint>
#include <jack/types.h>

namespace quorvane::test {

// Waits until the JACK server has told every client of the last change to its graph.
//
// After each change (a client activated, a port registered or unregistered, a connection made
// or undone) jackd2 tells every client of the new latencies, one after the other, on the
// server's one request thread; each client's libjack handles that on its notification thread by
// walking its own list of ports, with no lock (jackd2 1.9.21, JackClient::HandleLatencyCallback).
// A port registered or unregistered by that client meanwhile changes the list under the walk,
// and libjack crashes. RtMidi registers and unregisters ports on an active client, so the tests
// that run MidiOutRtMidi on JACK let it do so only once this has returned
// (MidiOutRtMidi::PortChangeGate).
//
// A client of its own ("quorvane-settle", without ports) counts its cycles, the latency news it
// is given and the xruns it hears. Wait() lets two cycles begin, so the server has taken in the
// last change and queued its news; then it asks the server, round after round, to tell everyone
// of latencies again (jack_recompute_total_latencies, answered only once every client has
// handled it). The server's request thread handles one queued request of each kind per round,
// so two rounds in a row in which only that one latency round came, and no xrun, mean nothing
// is queued any more. An xrun starts the wait again: a cycle the graph did not finish puts the
// server's switch to the new graph off.
class JackGraphSettle {
public:
    // Joins the server named by JACK_DEFAULT_SERVER; without one, Wait() returns at once.
    JackGraphSettle();
    ~JackGraphSettle();
    JackGraphSettle(const JackGraphSettle&) = delete;
    JackGraphSettle& operator=(const JackGraphSettle&) = delete;

    // Returns once the server is quiet, at the start of a cycle (so that what the caller changes
    // next is taken in a whole period before the next change of graph); 2 s at most.
    void Wait();

private:
    bool WaitForCycles(std::uint64_t count);

    jack_client_t* client_ = nullptr;
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<std::uint64_t> latencyNews_{0};
    std::atomic<std::uint64_t> xruns_{0};
};

} // namespace quorvane::test
