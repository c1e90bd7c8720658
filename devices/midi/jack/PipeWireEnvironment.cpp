/*
 * Keeps one buffer in the process environment as PIPEWIRE_PROPS and rewrites its value in place.
 * Install builds the buffer around the user's value, State writes that value with the period need
 * merged in, and Restore puts it back. Without a buffer, both do nothing.
 */
#include "devices/midi/jack/PipeWireEnvironment.h"

#include "core/PipeWireProps.h"
#include "devices/midi/MidiLog.h"
#include "devices/midi/jack/JackPeriodNeed.h"

#include <cstdlib>
#include <cstring>

namespace quorvane {

namespace {
constexpr char kName[] = "PIPEWIRE_PROPS=";
// Room beyond the user's value for the need's keys, with any rate.
constexpr std::size_t kNeedRoom = 128;
} // namespace

std::shared_ptr<PipeWireEnvironment> PipeWireEnvironment::Install() {
    if (JackServerOfLibrary() != JackServerKind::PipeWire)
        return nullptr;
    std::shared_ptr<PipeWireEnvironment> environment(new PipeWireEnvironment);
    const char* props = std::getenv("PIPEWIRE_PROPS");
    environment->usersOwn_ = UsersOwnPipeWireNeed(std::getenv("PIPEWIRE_LATENCY"),
                                                  std::getenv("PIPEWIRE_QUANTUM"), props);
    // The object is still returned, without an entry, so that UsersOwn can be asked.
    if (!environment->usersOwn_.empty())
        return environment;
    environment->usersProps_ = props ? props : "{}";
    environment->room_ = environment->usersProps_.size() + kNeedRoom;
    // Name, room and terminator: for "{}" that is 15 + 130 + 1 = 146 bytes.
    const std::size_t size = sizeof kName - 1 + environment->room_ + 1;
    // Owned by the environment from putenv on: never freed.
    environment->entry_ = static_cast<char*>(std::calloc(size, 1));
    if (!environment->entry_)
        return environment;
    std::memcpy(environment->entry_, kName, sizeof kName - 1);
    environment->Put(environment->usersProps_);
    if (putenv(environment->entry_) != 0) {
        qCWarning(MidiLog, "PIPEWIRE_PROPS could not be set: the JACK output states no period");
        environment->entry_ = nullptr;
    }
    return environment;
}

// Does not check the length: the value must fit in room_.
void PipeWireEnvironment::Put(const std::string& value) {
    char* at = entry_ + sizeof kName - 1;
    std::memcpy(at, value.data(), value.size());
    at[value.size()] = '\0';
}

bool PipeWireEnvironment::State(std::uint32_t frames, std::uint32_t rate) {
    if (!entry_ || !usersOwn_.empty())
        return false;
    // Built from the user's value each time, so needs stated earlier do not pile up.
    const std::string props = PipeWirePropsWithNeed(usersProps_, frames, rate);
    if (props.size() > room_)
        return false;
    Put(props);
    return true;
}

void PipeWireEnvironment::Restore() {
    if (entry_)
        Put(usersProps_);
}

} // namespace quorvane
