#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

// What a joystick's driver tells of it, as far as the program uses it. The capture's period is
// the program's own rule (core/CapturePeriod.h): SDL is read when the program asks, so any
// period works.
struct JoystickCaps {
    std::uint32_t buttonCount = 0; // buttons the driver reports

    bool operator==(const JoystickCaps&) const = default;
};

// Who a joystick is, as far as it can be told again when it is plugged back in: the driver's
// identifier of its kind (SDL's GUID: bus, vendor, product, version) and its name.
struct JoystickIdentity {
    std::string guid;
    std::string name;

    bool operator==(const JoystickIdentity&) const = default;
};

// What one reading of a joystick saw, in order: after each button change the driver took in,
// the state of buttons 1-4 (bits 0-3). A change of a button beyond the fourth is a step that
// leaves them as they were, so that the steps pair one to one with the event device's key
// records. Room for a fixed number, so a reading allocates nothing; more steps than fit are
// merged into the last one.
struct ButtonChanges {
    static constexpr std::size_t kRoom = 64;

    std::array<std::uint32_t, kRoom> states{};
    std::size_t count = 0;
    // More changes came than fit: the last step stands for several.
    bool merged = false;

    void Clear() {
        count = 0;
        merged = false;
    }
    void Add(std::uint32_t state) {
        if (count == kRoom) {
            states[kRoom - 1] = state;
            merged = true;
            return;
        }
        states[count++] = state;
    }
    std::uint32_t Last() const { return count > 0 ? states[count - 1] : 0; }
};

/// Outcome of the presence probe of one joystick.
enum class ProbeResult : std::uint8_t {
    Found,            ///< the joystick is there and now open for reading
    InvalidParameter, ///< the one failure that is reported to the user on its own
    NotFound,         ///< nothing there (unplugged, no device); not reported by itself
};

/**
 * What the pedalboard needs of the platform's joystick services. One real implementation
 * over SDL2 (SdlJoystickBackend); tests may substitute a fake where SDL cannot produce a case.
 *
 * The calls come from one thread at a time: the GUI thread's detection at start-up, then the
 * pedal thread's while it runs, then the GUI thread's release at the end. Joystick identifiers
 * count from 0 (0 is joystick 1).
 */
class JoystickBackend {
public:
    virtual ~JoystickBackend() = default;

    /// Number of joysticks the driver can serve; 0 means there is no joystick driver at all.
    virtual std::uint32_t DriverCount() = 0;

    /// Probes joystick @p id. On Found the device stays open for ReadCaps, SampleButtons and
    /// Release.
    virtual ProbeResult ProbeJoystick(std::uint32_t id) = 0;

    /// Fills @p caps from joystick @p id. Returns false, leaving @p caps untouched, when the
    /// record cannot be read (no driver, no open device).
    virtual bool ReadCaps(std::uint32_t id, JoystickCaps& caps) = 0;

    /// Takes a fresh sample of joystick @p id: buttons 1-4 in bits 0-3, 1 meaning pressed; a
    /// device with fewer buttons reads 0 for the missing ones. std::nullopt when the device is
    /// gone (unplugged), was never opened, or was released.
    virtual std::optional<std::uint32_t> SampleButtons(std::uint32_t id) = 0;

    /// Like SampleButtons, but with every change the driver took in since the last reading,
    /// into @p changes (cleared first), in order: the states of buttons 1-4 after each, ending
    /// with the state now. A press and release that both came before this reading show, as a
    /// pedal tapped while the program was busy. A driver that keeps no order of changes gives
    /// the state now alone. False, like SampleButtons' std::nullopt, when the device is gone.
    virtual bool ReadChanges(std::uint32_t id, ButtonChanges& changes) {
        changes.Clear();
        const auto now = SampleButtons(id);
        if (!now)
            return false;
        changes.Add(*now);
        return true;
    }

    /// The path of the event device the driver reads joystick @p id from (/dev/input/eventN),
    /// while it is open; std::nullopt where there is none (a virtual joystick, another kind of
    /// driver).
    virtual std::optional<std::string> EventDevicePath(std::uint32_t id) = 0;

    /// Who joystick @p id is, while it is open.
    virtual std::optional<JoystickIdentity> Identity(std::uint32_t id) = 0;

    /// Looks among the joysticks there now (one may have been plugged in since) for one with
    /// @p identity and opens it as joystick @p id; false when there is none. Whatever was open
    /// as @p id is given back first.
    virtual bool Reopen(std::uint32_t id, const JoystickIdentity& identity) = 0;

    /// Gives joystick @p id back. Safe to call when nothing is open; later samples give
    /// std::nullopt.
    virtual void Release(std::uint32_t id) = 0;

    /// Gives the joystick driver back, with any joystick still open: nothing of it is held
    /// afterwards, and it serves no joystick any more. Safe to call twice. A driver that holds
    /// nothing of its own needs nothing here.
    virtual void ReleaseDriver() {}

    /// Called on a thread that read the joystick, as that thread ends: what the driver kept for
    /// the thread goes with it.
    virtual void LeaveThread() {}
};

} // namespace quorvane
