#include "devices/pedals/SdlJoystickBackend.h"

#include <SDL.h>
#include <algorithm>

namespace quorvane {

namespace {
constexpr std::uint32_t kDriverSlots = 16;
constexpr int kSampledButtons = 4;
} // namespace

std::vector<SdlJoystickBackend::Listed> SdlJoystickBackend::ListJoysticks() {
    std::vector<Listed> listed;
    SdlJoystickBackend sdl; // holds the subsystem while listing
    if (!sdl.started_)
        return listed;
    SDL_JoystickUpdate();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        Listed entry{name ? name : "", -1};
        if (SDL_Joystick* joystick = SDL_JoystickOpen(i)) {
            entry.buttons = SDL_JoystickNumButtons(joystick);
            SDL_JoystickClose(joystick);
        }
        listed.push_back(std::move(entry));
    }
    return listed;
}

SdlJoystickBackend::SdlJoystickBackend() {
    // Without this SDL takes over SIGINT and SIGTERM and the program could not be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The program lives hidden in the tray most of the time and must still hear the pedals.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    started_ = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    // Nobody reads SDL's event queue: it would fill up (65,535) during a long gig. The state
    // reads stay right without events.
    if (started_)
        SDL_JoystickEventState(SDL_IGNORE);
}

SdlJoystickBackend::~SdlJoystickBackend() {
    ReleaseDriver();
}

void SdlJoystickBackend::ReleaseDriver() {
    Close();
    if (started_)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    started_ = false;
}

void SdlJoystickBackend::LeaveThread() {
    SDL_TLSCleanup();
}

std::uint32_t SdlJoystickBackend::DriverCount() {
    return started_ ? kDriverSlots : 0;
}

ProbeResult SdlJoystickBackend::ProbeJoystick(std::uint32_t id) {
    Close();
    if (!started_)
        return ProbeResult::NotFound;
    // Picks up devices that came or went since the subsystem started.
    SDL_JoystickUpdate();
    // One comparison covers no joystick at all and SDL's negative count on an error alike.
    const int index = static_cast<int>(id);
    if (index >= SDL_NumJoysticks())
        return ProbeResult::NotFound;
    return OpenIndex(index) ? ProbeResult::Found : ProbeResult::InvalidParameter;
}

bool SdlJoystickBackend::OpenIndex(int index) {
    joystick_ = SDL_JoystickOpen(index);
    if (joystick_ == nullptr)
        return false;
    buttons_ = std::max(SDL_JoystickNumButtons(joystick_), 0);
    return true;
}

bool SdlJoystickBackend::ReadCaps(std::uint32_t /*id*/, JoystickCaps& caps) {
    if (joystick_ == nullptr)
        return false;
    caps.buttonCount = static_cast<std::uint32_t>(buttons_);
    return true;
}

std::optional<std::uint32_t> SdlJoystickBackend::SampleButtons(std::uint32_t /*id*/) {
    if (joystick_ == nullptr)
        return std::nullopt;
    SDL_JoystickUpdate();
    // Joystick events are off; drain any that were queued before, or by another SDL user.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERAXISMOTION - 1);
    if (!SDL_JoystickGetAttached(joystick_))
        return std::nullopt;
    return Buttons();
}

std::uint32_t SdlJoystickBackend::Buttons() const {
    std::uint32_t state = 0;
    const int n = std::min(buttons_, kSampledButtons);
    for (int b = 0; b < n; ++b)
        if (SDL_JoystickGetButton(joystick_, b) != 0)
            state |= 1u << b;
    return state;
}

bool SdlJoystickBackend::ReadChanges(std::uint32_t /*id*/, ButtonChanges& changes) {
    changes.Clear();
    if (joystick_ == nullptr)
        return false;
    // The button events of this update only: off again afterwards, so no other update (another
    // SDL user's) fills the queue meanwhile.
    std::uint32_t state = Buttons();
    SDL_JoystickEventState(SDL_ENABLE);
    SDL_JoystickUpdate();
    const SDL_JoystickID self = SDL_JoystickInstanceID(joystick_);
    const int sampled = std::min(buttons_, kSampledButtons);
    SDL_Event events[32];
    int got = 0;
    while ((got = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP)) > 0)
        for (int i = 0; i < got; ++i) {
            const SDL_JoyButtonEvent& e = events[i].jbutton;
            if (e.which != self)
                continue;
            if (e.button < sampled) {
                const std::uint32_t bit = 1u << e.button;
                state = e.state == SDL_PRESSED ? state | bit : state & ~bit;
            }
            // Every button's change is a step, the fifth's and sixth's too: each came from one
            // key record.
            changes.Add(state);
        }
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERAXISMOTION - 1);
    if (!SDL_JoystickGetAttached(joystick_))
        return false;
    const std::uint32_t now = Buttons();
    if (changes.count == 0 || changes.Last() != now)
        changes.Add(now);
    return true;
}

std::optional<std::string> SdlJoystickBackend::EventDevicePath(std::uint32_t /*id*/) {
    const char* path = joystick_ != nullptr ? SDL_JoystickPath(joystick_) : nullptr;
    if (path == nullptr)
        return std::nullopt;
    return std::string(path);
}

namespace {
// The same for an open joystick and for one listed at a device index, so the two compare.
JoystickIdentity IdentityOf(SDL_JoystickGUID guid, const char* name) {
    char text[33] = {};
    SDL_JoystickGetGUIDString(guid, text, sizeof text);
    return {text, name != nullptr ? name : ""};
}
} // namespace

std::optional<JoystickIdentity> SdlJoystickBackend::Identity(std::uint32_t /*id*/) {
    if (joystick_ == nullptr)
        return std::nullopt;
    return IdentityOf(SDL_JoystickGetGUID(joystick_), SDL_JoystickName(joystick_));
}

bool SdlJoystickBackend::Reopen(std::uint32_t /*id*/, const JoystickIdentity& identity) {
    Close();
    if (!started_)
        return false;
    // Picks up devices plugged in since.
    SDL_JoystickUpdate();
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (IdentityOf(SDL_JoystickGetDeviceGUID(i), SDL_JoystickNameForIndex(i)) == identity)
            return OpenIndex(i);
    return false;
}

void SdlJoystickBackend::Release(std::uint32_t /*id*/) {
    Close();
}

void SdlJoystickBackend::Close() {
    if (joystick_ != nullptr)
        SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    buttons_ = 0;
}

} // namespace quorvane
