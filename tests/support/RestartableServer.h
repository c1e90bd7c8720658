#pragma once

namespace quorvane::test {

// A server the program's JACK output runs on, which a benchmark ends under the program and
// starts again.
class RestartableServer {
public:
    virtual ~RestartableServer() = default;
    // Ends it by `signal` (SIGTERM, SIGKILL), as a crash or a session's end does, and waits up
    // to 5 s until it is gone; false when none ran, it could not be signalled or did not go.
    virtual bool Kill(int signal) = 0;
    // Starts it again under the same name, unannounced; false when it does not come up.
    virtual bool Restart() = 0;
    // What it is, for messages: "JACK server", "PipeWire and WirePlumber".
    virtual const char* Kind() const = 0;
};

} // namespace quorvane::test
