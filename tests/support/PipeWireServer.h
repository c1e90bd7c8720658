#pragma once

#include "RestartableServer.h"

#include <string>

namespace quorvane::test {

// PipeWire and WirePlumber of the run's own, as current desktops run them: a private session
// bus, pipewire and wireplumber under a runtime directory of their own
// (/tmp/quorvane-TAG-pw-PID), pipewire's socket named quorvane-TAG-PID, started and stopped by
// tests/pipewire's scripts. This process becomes the services' reaper, and its environment
// points PipeWire's clients at them (PIPEWIRE_RUNTIME_DIR, PIPEWIRE_REMOTE,
// JACK_NO_START_SERVER=1, no JACK_DEFAULT_SERVER), so its JACK clients and every program it
// starts afterwards join them when they run on PipeWire's libjack (RunOnPipeWireLibjack).
class PipeWireServer final : public RestartableServer {
public:
    // Announced, the start script's line ("pipewire-start: up in ...") goes to stdout. Where
    // the services do not come up, the script's output goes to stderr and Started() is false.
    explicit PipeWireServer(const std::string& tag, bool announce = false);
    // Stops the services and removes their files.
    ~PipeWireServer() override;
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    bool Started() const { return started_; }
    // Its session bus, for DBUS_SESSION_BUS_ADDRESS.
    std::string SessionBusAddress() const;
    // WirePlumber first, then PipeWire, as a desktop session's end or a crash has them go; the
    // session bus stays.
    bool Kill(int signal) override;
    // Stops what is left (the session bus), then starts all anew.
    bool Restart() override;
    const char* Kind() const override { return "PipeWire and WirePlumber"; }

private:
    bool Start(bool announce);

    std::string dir_, core_;
    bool started_ = false;
};

// Runs this process on PipeWire's libjack, the one the build found (QUORVANE_PIPEWIRE_JACK_DIR
// of tests/pipewire): where LD_LIBRARY_PATH does not begin with its directory yet, it is put
// there and the program is executed again with the same arguments, so call it first in main().
// Returns when the process runs on it; false, with why on stderr, when the build has none or
// the program cannot be executed again.
bool RunOnPipeWireLibjack(char** argv);

} // namespace quorvane::test
