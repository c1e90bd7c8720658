#include "app/Program.h"

#include "core/AppInfo.h"
#include "devices/midi/MidiPort.h"
#include "devices/pedals/Pedalboard.h"
#include "storage/Preset.h"
#include "ui/QtText.h"
#include "ui/TrayIcon.h"
#include "ui/UserServices.h"
#include "ui/UserTexts.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quorvane {

Program::Program(Parts parts)
    : parts_(std::move(parts)), pedalHandler_(parts_.state.assignments, parts_.midi),
      window_(parts_.state.assignments) {
    testReleaseTimer_.setSingleShot(true);
    testReleaseTimer_.setTimerType(Qt::PreciseTimer);
    testReleaseTimer_.setInterval(kTestReleaseDelay);
    if (parts_.makeTray)
        trayIcon_ = parts_.makeTray(&window_);
    ConnectParts();
}

Program::~Program() = default;

void Program::ConnectParts() {
    // Queued, so that a pedal event waits for the event loop like any other input, also inside
    // an open box's loop.
    connect(
        &parts_.pedals, &Pedalboard::PedalEventArrived, this,
        [this](const PedalEvent& event) {
            pedalHandler_.HandlePedals(event.pedalState, event.time);
        },
        Qt::QueuedConnection);
    pedalHandler_.SetIndicatorListener([this](int index) { window_.SetIndicator(index); });
    // The release of what was held when the pedalboard went never comes: its release message
    // goes at once. A replugged pedalboard starts armed.
    connect(
        &parts_.pedals, &Pedalboard::PedalboardLost, this, [this] { pedalHandler_.ReleaseHeld(); });
    connect(
        &parts_.pedals, &Pedalboard::PedalboardBack, this, [this] { pedalHandler_.Rearm(); });

    connect(
        &window_, &MainWindow::LoadPresetRequested, this,
        [this] { Run(&Program::LoadPresetCommand); });
    connect(
        &window_, &MainWindow::SavePresetRequested, this,
        [this] { Run(&Program::SavePresetCommand); });
    connect(&window_, &MainWindow::AboutRequested, this, [this] { Run(&Program::AboutCommand); });
    connect(&window_, &MainWindow::TestSendRequested, this, &Program::TestSend);
    connect(&testReleaseTimer_, &QTimer::timeout, this, &Program::SendTestRelease);
    connect(&window_, &MainWindow::DeviceChosen, this, &Program::ChooseDevice);
    connect(&parts_.midi, &MidiPort::DeviceChanged, this, &Program::DeviceChanged);
    // Closing the window ends the run: the event loop stops once the close has been handled,
    // and main() goes on to the shut-down.
    connect(&window_, &MainWindow::Closed, this, &QCoreApplication::quit, Qt::QueuedConnection);
    if (trayIcon_) {
        connect(
            trayIcon_, &TrayIcon::LoadPresetRequested, this,
            [this] { Run(&Program::LoadPresetCommand); });
        connect(
            trayIcon_, &TrayIcon::SavePresetRequested, this,
            [this] { Run(&Program::SavePresetCommand); });
        connect(trayIcon_, &TrayIcon::AboutRequested, this,
                [this] { Run(&Program::AboutCommand); });
        connect(trayIcon_, &TrayIcon::QuitRequested, this, &Program::QuitCommand);
        connect(
            &parts_.pedals, &Pedalboard::PedalboardLost, trayIcon_,
            [this] { trayIcon_->ShowPedalboardLost(true); });
        connect(&parts_.pedals, &Pedalboard::PedalboardBack, trayIcon_,
                [this] { trayIcon_->ShowPedalboardLost(false); });
    }
}

void Program::Run(void (Program::*command)()) {
    RunReportingErrors(
        parts_.services, [this, command] { (this->*command)(); });
}

// The order is the program's: what detection finds of the pedalboard gives the settings their
// default polling period; the settings name the period, the MIDI device and the preset; the device
// box must hold the list before the opened device is marked in it; the value lists must be filled
// before the preset load shows the first slot in them. The tray icon comes once the window is
// complete, and the re-arm last, after every step that can show a box; a refused tray ends the
// start-up before the re-arm.
void Program::StartUp() {
    UserServices& services = parts_.services;
    // 1. The pedalboard, with its problems told as they are found (titled "Quorvane").
    parts_.pedals.Detect([&services](PedalboardProblem problem) {
        services.ShowMessage(PedalboardProblemText(problem));
    });
    // 2. Settings: device, preset path, window position, polling period; then the caption.
    const Settings settings =
        LoadSettings(parts_.settings, parts_.files, parts_.pedals.DetectedPeriod());
    parts_.state.presetPath = settings.presetPath;
    window_.move(settings.left, settings.top);
    pollingPeriodMs_ = settings.pollingPeriodMs;
    ShowCaption();
    // 3. From here on pedal events reach the press rule, also inside the boxes that follow.
    parts_.pedals.StartCapture(pollingPeriodMs_);
    // 4. The device box lists the outputs in device order.
    window_.ListDevices(parts_.midi.ListDevices());
    // 5. The chosen device; on success it shows selected, on failure the box keeps none.
    if (parts_.midi.OpenDevice(settings.midiDevice))
        window_.SelectDevice(parts_.midi.Device());
    else
        services.ShowMessage(MidiOpenFailedText(parts_.midi.Device()));
    // 6. The editor's value lists.
    window_.FillValueLists();
    // 7. The current preset; selects and shows the first slot.
    parts_.state.assignments = LoadPreset(parts_.state.presetPath, parts_.files);
    window_.ShowLoadedPreset();
    // 8. The tray icon; a desktop without a notification area refuses it, which ends the
    // start-up here.
    if (trayIcon_)
        trayIcon_->Show();
    // 9. Re-arm the pedals: a pedal event handled inside a start-up box may have latched them
    // (it sent nothing: every slot was off before step 7).
    pedalHandler_.Rearm();
}

void Program::ShowWindow(bool minimized) {
    if (!minimized)
        window_.show();
    else if (trayIcon_ == nullptr || !trayIcon_->Shown())
        window_.showMinimized();
}

// The order is the program's: the pedalboard goes first, so that no press comes in while the
// MIDI output goes; everything is given back before the settings are written, so a failed
// write leaves nothing held, and the destructors that follow have nothing left to do. The
// preset is never saved here.
void Program::ShutDown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    // Held notes and switches end first, on the device they went to.
    SendHeldReleases();
    // The pedalboard: its capture, its joystick and SDL's joystick subsystem.
    parts_.pedals.Release();
    // The MIDI device.
    parts_.midi.CloseDevice();
    // The MIDI client goes here, within a bound, so that no destructor has it left to do.
    parts_.midi.ReleaseService();
    // The settings: the device, the preset path and the window's place.
    SaveSettings(parts_.settings, parts_.files, parts_.midi.Device(), parts_.state.presetPath,
                 window_.pos().x(), window_.pos().y());
}

void Program::ShowCaption() {
    const std::string caption = PresetCaption(parts_.state.presetPath);
    window_.SetCaption(caption);
    parts_.services.SetTitle(caption);
}

void Program::ChooseDevice(int device) {
    // What went to the old device ends there.
    SendHeldReleases();
    // Handed over: the window goes on while the output changes its route.
    parts_.midi.ReopenDevice(device);
}

void Program::DeviceChanged(std::int16_t device, bool opened) {
    if (!opened)
        parts_.services.ShowMessage(MidiOpenFailedText(device));
}

// Load Preset: a cancelled dialog still reads the current preset again.
void Program::LoadPresetCommand() {
    if (const auto chosen = parts_.services.AskLoadPath(parts_.state.presetPath))
        parts_.state.presetPath = *chosen;
    // What the old assignments sent ends before they are replaced.
    SendHeldReleases();
    parts_.state.assignments = LoadPreset(parts_.state.presetPath, parts_.files);
    window_.ShowLoadedPreset();
    ShowCaption();
}

// Save Preset: nothing changes on cancel or No; the path is taken before the file is written.
void Program::SavePresetCommand() {
    const auto chosen = parts_.services.AskSavePath(parts_.state.presetPath);
    if (!chosen)
        return;
    if (QFileInfo::exists(PathToQString(*chosen)) && !parts_.services.ConfirmOverwrite())
        return;
    parts_.state.presetPath = *chosen;
    SavePreset(parts_.state.presetPath, parts_.state.assignments, parts_.files);
    ShowCaption();
}

void Program::TestSend(std::size_t slot) {
    // A release still due from the last test ends its message before the next one goes.
    SendTestRelease();
    // A message the output did not take leaves nothing to end.
    testRelease_.reset();
    if (parts_.state.assignments.SendAssignment(slot, parts_.midi))
        testRelease_ = parts_.state.assignments.ReleaseWord(slot);
    if (testRelease_)
        testReleaseTimer_.start();
}

void Program::SendTestRelease() {
    testReleaseTimer_.stop();
    if (!testRelease_)
        return;
    const std::uint32_t word = *testRelease_;
    testRelease_.reset();
    parts_.midi.SendShortMessage(word, std::nullopt, MessageRole::OwedRelease);
}

void Program::SendHeldReleases() {
    pedalHandler_.ReleaseHeld();
    SendTestRelease();
}

void Program::AboutCommand() {
    // Made on first use: it is not needed to bring the window up (about 1 ms of the start-up).
    if (aboutBox_ == nullptr)
        aboutBox_ = new AboutBox(&window_, parts_.openLink);
    aboutBox_->SetTitleLine(ToQString(std::string(AppName) + " " + std::string(AppVersion)));
    // The period in use, not the one configured: the capture keeps it within its range. Without
    // a running capture, the period the capture would use.
    aboutBox_->SetPollingPeriod(parts_.pedals.UsablePeriodMs(pollingPeriodMs_));
    aboutBox_->ShowModal();
}

void Program::QuitCommand() {
    window_.close();
}

} // namespace quorvane
