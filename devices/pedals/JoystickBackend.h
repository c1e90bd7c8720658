#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
 * All calls happen on the GUI thread. Joystick identifiers count from 0 (0 is joystick 1).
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

    /// Like SampleButtons, but with every change the driver took in since the last reading, in
    /// order: the states of buttons 1-4 after each, ending with the state now. A press and
    /// release that both came before this reading show, as a pedal tapped while the program
    /// was busy. A driver that keeps no order of changes gives the state now alone.
    virtual std::optional<std::vector<std::uint32_t>> ReadChanges(std::uint32_t id) {
        const auto now = SampleButtons(id);
        if (!now)
            return std::nullopt;
        return std::vector<std::uint32_t>{*now};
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
};

} // namespace quorvane
