#pragma once

#include "core/JackLatency.h"
#include "devices/midi/jack/PipeWireEnvironment.h"

#include <cstdint>
#include <jack/types.h>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

// The server behind the libjack this process runs on, by its version string: PipeWire's names
// itself there ("3.0.0.0 (using PipeWire 0.3.65)"). Needs no client and no server.
JackServerKind JackServerOfLibrary();

// What the JACK output asks of the graph's period, and the open that states it. On PipeWire the
// need is a property of the client's node that libjack takes only at the open, so it lives as
// long as the client does; on jackd nothing is asked, since the only means there sets the
// server's period for every client.
class JackPeriodNeed {
public:
    // Asks for nothing: no environment to state a need in.
    JackPeriodNeed() = default;
    // `configured`: "jack_latency" as read (none: absent, or no integer).
    JackPeriodNeed(std::optional<std::int64_t> configured,
                   std::shared_ptr<PipeWireEnvironment> environment);

    // The worker: opens the client "Quorvane", its need stated at the rate last noted (48000
    // before any). libjack tells the graph's rate to a client that states a need only once it is
    // active (until then it tells the need's own), so the output notes the rate then, and makes
    // its client anew where it differs. Null as jack_client_open, `status` its status.
    jack_client_t* Open(jack_status_t& status);
    // The rate an active client's graph runs at: the next open states its need at it.
    void NoteRate(std::uint32_t rate);
    std::uint32_t Rate() const { return rate_; }

    // The frames the last open asked for (0: nothing), and why, in words for the trail.
    std::uint32_t Asked() const { return asked_; }
    const std::string& Why() const { return why_; }

    // The rate assumed before any client told one.
    static constexpr std::uint32_t kFirstRate = 48000;

private:
    // What this open asks for, on `server`; sets asked_ and why_.
    void Decide(JackServerKind server);

    std::optional<std::int64_t> configured_;
    std::shared_ptr<PipeWireEnvironment> environment_;
    std::uint32_t rate_ = kFirstRate;
    std::uint32_t asked_ = 0;
    std::string why_ = "no need is stated";
};

} // namespace quorvane
