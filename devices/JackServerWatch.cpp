/*
 * Holds one libjack client open from Start to destruction, and turns libjack's shutdown callback
 * into an atomic flag that another thread can poll.
 */
#include "devices/JackServerWatch.h"

#include <jack/jack.h>

namespace quorvane {

namespace {
constexpr const char* kWatchClientName = "Quorvane-watch";
}

JackServerWatch::~JackServerWatch() {
    if (client_)
        jack_client_close(client_);
}

bool JackServerWatch::Start() {
    // A repeated call opens no second client; it returns false once the server has ended.
    if (client_)
        return !Ended();
    client_ = jack_client_open(kWatchClientName, JackNoStartServer, nullptr);
    if (!client_)
        return false;
    // Heard without activating: libjack's channel thread runs from the open on.
    jack_on_info_shutdown(client_, &JackServerWatch::OnShutdown, this);
    return true;
}

void JackServerWatch::OnShutdown(jack_status_t, const char*, void* self) {
    static_cast<JackServerWatch*>(self)->ended_.store(true, std::memory_order_release);
}

} // namespace quorvane
