#pragma once

#include "core/AssignmentMap.h"
#include "core/PedalHandler.h"
#include "devices/pedals/CaptureClock.h"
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

class QWidget;

namespace quorvane {

class MidiPort;
class Pedalboard;
class TrayIcon;
class UserServices;

// What the program works on while it runs: the assignments the pedals play and the window
// edits, and the preset file they belong to.
struct ProgramState {
    AssignmentMap assignments;
    std::string presetPath; // empty until the settings are read
};

// The running program: makes the main window, the About box and the tray icon, connects the
// parts (pedalboard to the press rule to the MIDI port, the press rule to the indicator, the
// window's and the tray's commands to their work, the window's close to the end of the event
// loop), and runs the start-up and the shut-down.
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
    // The press rule's toggles, holds and steps on the GUI thread: the step command, the hold's
    // alarm and the toggles' news to the window.
    void ConnectPressModes();
    // The hold's alarm at the moment the press rule is next due, if any.
    void FollowHold();
    // The preset at the current path replaces the assignments, as Load Preset does after its
    // dialog: held releases first, then the slot list, the first slot and the caption.
    void LoadCurrentPreset();
    // The caption naming the current preset, on the window and on the boxes.
    void ShowCaption();
    void ChooseDevice(int device);
    // The test button: the slot's message now, its release message kTestReleaseDelay later.
    void TestSend(std::size_t slot);
    // The test button's release message, if one is still due.
    void SendTestRelease();
    // Every release message still due, the held press's and the test button's, at once: what
    // they end must not stay on once the device, the assignments or the program go.
    void SendHeldReleases();
    // Runs a command under the program's error handler.
    void Run(void (Program::*command)());

    Parts parts_;
    PedalHandler pedalHandler_;
    MainWindow window_;
    AboutBox* aboutBox_ = nullptr; // owned by the window
    TrayIcon* trayIcon_ = nullptr;
    // "joy_period" as the settings file gave it.
    std::int32_t pollingPeriodMs_ = 0;
    bool shutDown_ = false;
    std::optional<std::uint32_t> testRelease_;
    QTimer testReleaseTimer_;
    // Wakes the press rule when a hold is due; to the nanosecond, or by a millisecond timer
    // where the system gives no timer of its own.
    SteadyCaptureClock holdAlarm_;
    QTimer holdTimer_;
};

} // namespace quorvane
