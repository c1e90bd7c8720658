#pragma once

#include "app/NamedOutput.h"
#include "app/ProgramState.h"
#include "core/HoldTime.h"
#include "storage/FileOps.h"
#include "storage/PresetSet.h"
#include "storage/Settings.h"
#include "ui/ExitSignals.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvane {

class MidiPort;
class Pedalboard;
class UserServices;

// The program without a window (--headless): the pedal path to the MIDI port with the same
// settings and preset as the window's run, on Qt's core alone. What the window shows in a box
// goes to `services` (one line each on stderr); a step button loads the next preset of the set;
// SIGTERM and SIGINT end the event loop with exit code 0, SIGHUP reads the preset again, each
// after the held releases. It never writes the settings or a preset.
// Everything it is given must outlive it.
class HeadlessProgram : public QObject {
    Q_OBJECT
public:
    struct Parts {
        UserServices& services;
        MidiPort& midi;
        Pedalboard& pedals;
        ProgramState& state;
        SettingsLocation settings;
        const FileOps& files;
        // The preset the command line names, over the settings' preset_path.
        std::optional<std::string> presetPath = std::nullopt;
        // --device: the MIDI output by its name, over the settings' number and name.
        std::optional<std::string> deviceName = std::nullopt;
    };

    explicit HeadlessProgram(Parts parts);

    // The steps that bring the pedals to the output, in their order. An exception ends the
    // start-up at its step.
    void StartUp();
    // The steps that take it down; runs once, whatever calls it again.
    void ShutDown();

    // A step button's command: the next or the previous preset of the set is loaded, as a SIGHUP
    // loads the current one; at either end nothing happens.
    void StepPreset(PresetStep step);
    // The preset at the current path replaces the assignments, after the held releases.
    void ReloadPreset();

private:
    void SignalArrived(int signal);
    void HandOverAssignments();
    // The output asked for by name came: what went to the device of before ends there.
    void NamedDeviceAppeared(std::int16_t device);

    Parts parts_;
    NamedOutput namedOutput_;
    ExitSignals signals_;
    std::chrono::milliseconds holdTime_ = HoldTime::kDefault;
    bool shutDown_ = false;
};

} // namespace quorvane
