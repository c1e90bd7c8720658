/*
 * Opens the JACK client, on PipeWire with a period need stated in the environment just around the
 * open. Open has Decide choose the frames and the reason, states them, opens, then restores the
 * environment. NoteRate touches no open client; its rate counts from the next Open.
 */
#include "devices/midi/jack/JackPeriodNeed.h"

#include "devices/midi/MidiLog.h"
#include "devices/midi/MidiOutBackend.h"

#include <cstring>
#include <jack/jack.h>

namespace quorvane {

JackServerKind JackServerOfLibrary() {
    const char* version = jack_get_version_string();
    return version && std::strstr(version, "PipeWire") ? JackServerKind::PipeWire
                                                       : JackServerKind::Jackd;
}

JackPeriodNeed::JackPeriodNeed(std::optional<std::int64_t> configured,
                               std::shared_ptr<PipeWireEnvironment> environment)
    : configured_(configured), environment_(std::move(environment)) {}

void JackPeriodNeed::Decide(JackServerKind server) {
    // Cleared first, so a branch that asks for nothing only has to give its reason.
    asked_ = 0;
    if (server == JackServerKind::Jackd) {
        why_ = "on jackd the period is the server's, the same for every client";
    } else if (!environment_) {
        why_ = "no need is stated";
    } else if (!environment_->UsersOwn().empty()) {
        why_ = "the user's own " + environment_->UsersOwn() + " is in force";
    } else if (configured_ && *configured_ == 0) {
        why_ = "jack_latency=0";
    } else {
        asked_ = JackLatencyAsked(configured_, server);
        // A configured number that IsJackLatency rejects is told as the default.
        why_ = configured_ && IsJackLatency(*configured_)
                   ? "jack_latency=" + std::to_string(*configured_)
                   : "the default on PipeWire";
    }
}

void JackPeriodNeed::NoteRate(std::uint32_t rate) {
    // Zero is never stored, since Open divides by the rate when it logs the period.
    if (rate == 0 || rate == rate_)
        return;
    qCInfo(MidiLog, "the JACK graph runs at %u Hz, not %u: the need is stated at that rate", rate,
           rate_);
    rate_ = rate;
}

jack_client_t* JackPeriodNeed::Open(jack_status_t& status) {
    const JackServerKind server = JackServerOfLibrary();
    Decide(server);
    // A nonzero asked_ implies an environment, because Decide sets it only after ruling out a null
    // one.
    const bool stated = asked_ != 0 && environment_->State(asked_, rate_);
    if (asked_ != 0 && !stated) {
        asked_ = 0;
        why_ = "PIPEWIRE_PROPS could not be set";
    }
    // Without a server this fails within a few milliseconds; a server that does not answer holds
    // it until it does.
    jack_client_t* handle = jack_client_open(kOutputClientName, JackNoStartServer, &status);
    // Restored before the handle is looked at, so a failed open leaves nothing stated either.
    if (stated)
        environment_->Restore();
    if (!handle)
        return nullptr;
    // For example, 256 frames at 48000 Hz are told as 5.3 ms.
    if (asked_ != 0)
        qCInfo(MidiLog,
               "on PipeWire: the JACK client asks for a period of %u frames (%.1f ms at %u Hz): %s",
               asked_, 1000.0 * asked_ / rate_, rate_, why_.c_str());
    else
        qCInfo(MidiLog, "%s: the JACK client asks for no period: %s",
               server == JackServerKind::PipeWire ? "on PipeWire" : "on jackd", why_.c_str());
    return handle;
}

} // namespace quorvane
