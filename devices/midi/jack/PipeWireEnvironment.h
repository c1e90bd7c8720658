#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvane {

// PIPEWIRE_PROPS, through which the JACK output states its period to PipeWire's libjack, which
// reads it only at a client's open. The environment is the process's: setenv and putenv may move
// its array while another thread walks it. So the variable is made once, by Install() in main's
// start while the process has one thread, as an entry this object holds, and from then on only
// the characters of its value change, within the room made for them: the array never moves, and
// a reader of any other variable never sees a change. Only the JACK output's worker reads this
// one, in jack_client_open, right after it wrote it, and it restores the user's value at once.
class PipeWireEnvironment {
public:
    // Reads what the user set; unless the user states a need of their own, makes PIPEWIRE_PROPS
    // this object's entry, holding the user's value (or "{}" where there was none). Null where
    // libjack is not PipeWire's: then the environment is left as it is. Call it before any
    // thread starts, once per process.
    static std::shared_ptr<PipeWireEnvironment> Install();

    // The user's own need ("PIPEWIRE_LATENCY=512/48000"), empty when there is none.
    const std::string& UsersOwn() const { return usersOwn_; }
    // The worker, right before jack_client_open: the need of `frames` at `rate` in force; false
    // (nothing changed) when the user states their own, or it does not fit.
    bool State(std::uint32_t frames, std::uint32_t rate);
    // Right after it: the user's value back.
    void Restore();

private:
    PipeWireEnvironment() = default;
    void Put(const std::string& value);

    std::string usersOwn_;
    std::string usersProps_;
    // "PIPEWIRE_PROPS=" and room for the value; the environment holds it for the process's life,
    // so it is never freed.
    char* entry_ = nullptr;
    std::size_t room_ = 0;
};

} // namespace quorvane
