#pragma once

#include "RestartableServer.h"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>

namespace quorvane::test {

// A JACK server of the run's own, started by tests/jack/jackd-start.sh (dummy driver, 48 kHz,
// realtime priority where the system allows it) and stopped by jackd-stop.sh, with its pid file
// and log in a directory of its own. It is named by QUORVANE_BENCH_JACK_SERVER, or
// quorvane-TAG-PID. JACK_DEFAULT_SERVER and JACK_NO_START_SERVER=1 are set in this process, so
// its JACK clients and every program it starts afterwards join this server and never start one.
class JackServer final : public RestartableServer {
public:
    // Starts it with this many frames per period. Announced, the start script's line
    // ("jackd-start: 'NAME' up ...") goes to stdout. Where it does not come up, the script's
    // output goes to stderr and Started() is false.
    explicit JackServer(const std::string& tag, int periodFrames = 256, bool announce = true);
    // Stops it and removes its files.
    ~JackServer() override;
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool Started() const { return started_; }
    const std::string& Name() const { return name_; }
    // The server's process; 0 when none was started.
    pid_t Pid() const;
    // After Stop, or after it was killed.
    bool Restart() override;
    bool Kill(int signal) override;
    const char* Kind() const override { return "JACK server"; }
    void Stop();
    // The lines of its log that tell of a cycle not finished in time (an xrun), in any letter
    // case, since its last start.
    long XrunsLogged() const;
    // For a failed run: copies its log to /tmp/quorvane-TAG-PID-jackd.log and says so on stdout.
    void KeepLog() const;

private:
    bool Start(bool announce);

    std::string tag_, name_;
    int periodFrames_;
    std::filesystem::path dir_;
    bool started_ = false;
};

// A benchmark's whole run on a JACK server of its own (JackServer(tag, periodFrames)): prints
// the machine and the load average, runs `run`, then prints the server's xruns and the load
// average after, and keeps the server's log when `run` failed. Returns main()'s exit code: 0
// when `run` passed, 1 when it failed or the server did not come up.
int RunOnJackServer(const std::string& tag, int periodFrames, const std::function<bool()>& run);

} // namespace quorvane::test
