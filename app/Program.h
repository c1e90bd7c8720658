#pragma once

#include "app/NamedOutput.h"
#include "app/ProgramState.h"
#include "core/AssignmentMap.h"
#include "core/AssignmentSnapshot.h"
#include "core/HoldTime.h"
#include "storage/FileOps.h"
#include "storage/Settings.h"
#include "ui/AboutBox.h"
#include "ui/MainWindow.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace quorvane {

class MidiPort;
class Pedalboard;
class TrayIcon;
class UserServices;

// The running program: makes the main window, the About box and the tray icon, connects the
// parts (the pedal path to the MIDI port, its indicator to the window's, the window's edits to
// the press rule, the window's and the tray's commands to their work, the window's close to the
// end of the event loop), and runs the start-up and the shut-down.
// Everything it is given must outlive it.
class Program : public QObject {
    Q_OBJECT
public:
    // Makes the tray icon for the main window, owned by it; nullptr for a run without one.
    using TrayFactory = std::function<TrayIcon*(QWidget* mainWindow)>;

    struct Parts {
        UserServices& services;
        MidiPort& midi;
        Pedalboard& pedals;
        ProgramState& state;
        SettingsLocation settings;
        const FileOps& files;
        TrayFactory makeTray;
        AboutBox::LinkOpener openLink;
        // --device: the MIDI output by its name, over the settings' number and name.
        std::optional<std::string> deviceName = std::nullopt;
        // The preset the command line names, over the settings' preset_path; none when not
        // given.
        std::optional<std::string> presetPath = std::nullopt;
    };

    explicit Program(Parts parts);
    ~Program() override;

    MainWindow& Window() { return window_; }

    // The steps that bring the program up, in their order; the window is shown afterwards. An
    // exception ends the start-up at its step.
    void StartUp();
    // Shows the window after the start-up. Minimised, it waits hidden in the tray for the icon
    // to bring it back, or is an ordinary minimised window where there is no tray.
    void ShowWindow(bool minimized);
    // The steps that take it down; runs once, whatever calls it again.
    void ShutDown();

    // How long after the test button's message its release message follows, so that both can
    // be heard.
    static constexpr std::chrono::milliseconds kTestReleaseDelay{250};

    void LoadPresetCommand();
    // A step button's command: the next or the previous preset of the set is loaded as Load
    // Preset loads one, and its name shows by the tray icon; at either end nothing happens.
    void StepPresetCommand(PresetStep step);
    void SavePresetCommand();
    void AboutCommand();
    void QuitCommand();

private:
    void ConnectParts();
    // The preset at the current path replaces the assignments, as Load Preset does after its
    // dialog: held releases first, then the slot list, the first slot and the caption.
    void LoadCurrentPreset();
    // The caption naming the current preset, on the window and on the boxes.
    void ShowCaption();
    // The device named at start-up came: it opens and the box shows it.
    void NamedDeviceAppeared(std::int16_t device, const std::vector<std::string>& devices);
    // The user's choice in the device box: it holds for the run.
    void ChooseDevice(int device);
    // The outcome of a change of device; a failure is told.
    void DeviceChanged(std::int16_t device, bool opened);
    // The test button: the slot's message now, its release message kTestReleaseDelay later.
    void TestSend(std::size_t slot);
    // The test button's release message, if one is still due.
    void SendTestRelease();
    // Every release message still due, the held press's and the test button's, at once: what
    // they end must not stay on once the device, the assignments or the program go. Returns
    // once they were handed to the output (or the pedal thread's bound passed).
    void SendHeldReleases();
    // The assignments, as they are now, to the press rule on the pedal thread.
    void HandOverAssignments(SnapshotChange change);
    // Runs a command under the program's error handler.
    void Run(void (Program::*command)());

    Parts parts_;
    MainWindow window_;
    AboutBox* aboutBox_ = nullptr; // owned by the window
    TrayIcon* trayIcon_ = nullptr;
    // "hold_time" as the settings gave it, kept within its bounds; it goes with every snapshot.
    std::chrono::milliseconds holdTime_ = HoldTime::kDefault;
    bool shutDown_ = false;
    // The output by its name: the start-up's choice, and the wait for a device of that name.
    NamedOutput namedOutput_;
    // The device the awaited name opened, until the outcome shows it in the device box.
    std::optional<std::int16_t> switchingTo_;
    std::optional<std::uint32_t> testRelease_;
    QTimer testReleaseTimer_;
};

} // namespace quorvane
