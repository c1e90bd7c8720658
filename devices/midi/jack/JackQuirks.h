#pragma once

#include <chrono>
#include <jack/types.h>
#include <memory>
#include <sys/types.h>

namespace quorvane {

// What libjack does that jack.h does not say, each with the libjack it was read or seen on, and
// how the JACK output deals with it. docs/reliability.md has the measurements.
//
// - Ports: jackd2 (1.9.21) walks a client's list of ports, unlocked, on its notification thread
//   whenever the server tells the client of latencies, after every change to the graph; a port
//   registered or unregistered meanwhile changes the list under the walk (a crash in libjack).
//   JackClient registers its one port before it activates and never unregisters it.
// - The server's end: jackd2 calls only the info shutdown callback when both are set, PipeWire
//   (0.3.65) only ever calls the plain one. Both are set (SetShutdownCallbacks).
// - Closing: jack_client_close cancels libjack's threads asynchronously (jackd2), wherever they
//   are; its notification thread cancelled inside a notification can leave a lock held for good,
//   and a dead jackd2 server still sends notifications after its shutdown. So a dead client is
//   closed once the thread that told its news has ended (ThreadEnded), or its time is up, and
//   every close runs off the caller's thread within a bound (CloseWithin).
// - Time: PipeWire's jack_time_to_frames is wrong, by 2^31 frames, for a time before the current
//   cycle; due frames are counted back from jack_frame_time instead (DueFrame).
// - Threads: PipeWire calls the xrun callback on the process thread; the callbacks only store to
//   atomics and write to a wake-up descriptor, on every libjack.

// Sets both shutdown callbacks (before activation). A libjack may call either, or one after the
// other: the callbacks take the first call and ignore the rest.
void SetShutdownCallbacks(jack_client_t* client, JackShutdownCallback plain,
                          JackInfoShutdownCallback info, void* arg);

// False while the thread `tid` of this process runs.
bool ThreadEnded(pid_t tid);

// The calling thread's id, for ThreadEnded; async-signal-safe.
pid_t CurrentThreadId();

// Closes `client` on a thread of its own and waits `bound` for it: true when closed. On false
// libjack still works on it; `keep` (what its callbacks use) lives until it returns, which may
// be never.
bool CloseWithin(jack_client_t* client, std::shared_ptr<void> keep,
                 std::chrono::milliseconds bound);

} // namespace quorvane
