#include "app/Program.h"

#include "app/StartDevice.h"
#include "core/AppInfo.h"
#include "devices/midi/MidiPort.h"
#include "devices/pedals/Pedalboard.h"
#include "storage/Preset.h"
#include "storage/PresetSet.h"
#include "ui/QtText.h"
#include "ui/TrayIcon.h"
#include "ui/UserServices.h"
#include "ui/UserTexts.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace quorvane {

Program::Program(Parts parts)
    : parts_(std::move(parts)), window_(parts_.state.assignments), namedOutput_(parts_.midi) {
    testReleaseTimer_.setSingleShot(true);
    testReleaseTimer_.setTimerType(Qt::PreciseTimer);
    testReleaseTimer_.setInterval(kTestReleaseDelay);
    if (parts_.makeTray)
        trayIcon_ = parts_.makeTray(&window_);
    ConnectParts();
}

Program::~Program() = default;

void Program::ConnectParts() {
    // The press rule runs on the pedal thread; the indicator follows it here, from the thread's
    // news. A held press's release on an unplug, and the re-arm on the return, are the
    // thread's own.
    connect(&parts_.pedals, &Pedalboard::IndicatorMoved, &window_, &MainWindow::SetIndicator);
    // Every edit reaches the press rule whole, as a new snapshot.
    connect(&window_, &MainWindow::AssignmentEdited, this,
            [this] { HandOverAssignments(SnapshotChange::Edit); });
    // A toggle's state shows in its row; a step asked for by the pedals loads its preset here.
    connect(
        &parts_.pedals, &Pedalboard::ToggleChanged, &window_,
        [this](int slot, bool on) { window_.ShowToggle(static_cast<std::size_t>(slot), on); });
    connect(
        &parts_.pedals, &Pedalboard::PresetStepAsked, this,
        [this](int step) {
            RunReportingErrors(
                parts_.services,
                [this, step] {
                    StepPresetCommand(step < 0 ? PresetStep::Previous : PresetStep::Next);
                });
        });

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
    connect(&namedOutput_, &NamedOutput::Appeared, this, &Program::NamedDeviceAppeared);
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
    // 2. Settings: device, preset path, window position, polling period, hold time; then the
    // caption.
    const Settings settings =
        LoadSettings(parts_.settings, parts_.files, parts_.pedals.DetectedPeriod());
    parts_.state.presetPath = parts_.presetPath.value_or(settings.presetPath);
    window_.move(settings.left, settings.top);
    holdTime_ = std::chrono::milliseconds(settings.holdTimeMs);
    ShowCaption();
    // 3. The pedal thread: from here on the pedals reach the press rule, also while the boxes
    // that follow are open; every slot is off until step 7. No thread of the program's own runs
    // before this step but the MIDI output's join, which comes after SDL's and the session
    // bus's start (main()). The JACK process thread's priority is not known before the join is
    // taken (step 4); SetPriorityCeiling puts the pedal thread below it once it is.
    parts_.pedals.StartCapture(settings.pollingPeriodMs, parts_.midi, std::nullopt);
    // 4. The device box lists the outputs in device order. The output's join is taken here, and
    // with it the JACK process thread's priority, which the pedal thread stays below.
    const std::vector<std::string> devices = parts_.midi.ListDevices();
    window_.ListDevices(devices);
    parts_.pedals.SetPriorityCeiling(parts_.midi.RealtimePriority());
    // 5. The chosen device, by its name where one is asked for; on success it shows selected, on
    // failure the box keeps none.
    if (OpenStartDevice(parts_.midi, namedOutput_, settings, parts_.deviceName, devices))
        window_.SelectDevice(parts_.midi.Device());
    else
        services.ShowMessage(MidiOpenFailedText(parts_.midi.Device()));
    // 6. The editor's value lists.
    window_.FillValueLists();
    // 7. The current preset; selects and shows the first slot. Every toggle starts off.
    parts_.state.assignments = LoadPreset(parts_.state.presetPath, parts_.files);
    window_.ShowLoadedPreset();
    HandOverAssignments(SnapshotChange::NewPreset);
    // 8. The tray icon; a desktop without a notification area refuses it, which ends the
    // start-up here.
    if (trayIcon_)
        trayIcon_->Show();
    // 9. Re-arm the pedals: a press handled inside a start-up box may have latched them (it
    // sent nothing: every slot was off before step 7). The pedals down now are no press.
    parts_.pedals.Rearm();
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
    // 1. Held notes and switches end first, on the device they went to.
    SendHeldReleases();
    // 2. The pedalboard: the pedal thread (its capture and the press rule), the joystick and
    // SDL's joystick subsystem.
    parts_.pedals.Release();
    // 3. The MIDI device; the MIDI client goes here, within a bound, so that no destructor has
    // it left to do.
    parts_.midi.CloseDevice();
    parts_.midi.ReleaseService();
    // 4. The settings: the device, the preset path and the window's place.
    SaveSettings(parts_.settings, parts_.files, parts_.midi.Device(), parts_.state.presetPath,
                 window_.pos().x(), window_.pos().y());
}

void Program::ShowCaption() {
    const std::string caption = PresetCaption(parts_.state.presetPath);
    window_.SetCaption(caption);
    parts_.services.SetTitle(caption);
}

void Program::NamedDeviceAppeared(std::int16_t device, const std::vector<std::string>& devices) {
    switchingTo_ = device;
    // The box shows the list of now, and the device once it is open.
    window_.ListDevices(devices);
    SendHeldReleases();
    parts_.midi.ReopenDevice(device);
}

void Program::ChooseDevice(int device) {
    switchingTo_.reset();
    // What went to the old device ends there.
    SendHeldReleases();
    // Handed over: the window goes on while the output changes its route.
    parts_.midi.ReopenDevice(device);
    // The user's choice holds: no more waiting for a name (after the change, which a client kept
    // to listen carries on JACK).
    namedOutput_.Forget();
}

void Program::DeviceChanged(std::int16_t device, bool opened) {
    if (switchingTo_ == device) {
        switchingTo_.reset();
        if (opened)
            window_.SelectDevice(device);
    }
    if (!opened)
        parts_.services.ShowMessage(MidiOpenFailedText(device));
}

// Load Preset: a cancelled dialog still reads the current preset again.
void Program::LoadPresetCommand() {
    if (const auto chosen = parts_.services.AskLoadPath(parts_.state.presetPath))
        parts_.state.presetPath = *chosen;
    LoadCurrentPreset();
}

void Program::StepPresetCommand(PresetStep step) {
    const auto stepped = SteppedPreset(parts_.state.presetPath, step, parts_.files);
    if (!stepped)
        return;
    parts_.state.presetPath = *stepped;
    LoadCurrentPreset();
    if (trayIcon_)
        trayIcon_->ShowPresetName(PresetName(parts_.state.presetPath));
}

void Program::LoadCurrentPreset() {
    // What the old assignments sent ends before they are replaced; their toggles go off and
    // send nothing.
    SendHeldReleases();
    parts_.state.assignments = LoadPreset(parts_.state.presetPath, parts_.files);
    window_.ShowLoadedPreset();
    HandOverAssignments(SnapshotChange::NewPreset);
    ShowCaption();
}

// Save Preset: nothing changes on cancel or No. The file becomes the current preset only once
// it was written: a failed save leaves the path (and so the settings' preset_path) naming the
// preset that is there.
void Program::SavePresetCommand() {
    const auto chosen = parts_.services.AskSavePath(parts_.state.presetPath);
    if (!chosen)
        return;
    if (QFileInfo::exists(PathToQString(*chosen)) && !parts_.services.ConfirmOverwrite())
        return;
    SavePreset(*chosen, parts_.state.assignments, parts_.files);
    parts_.state.presetPath = *chosen;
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
    // The pedal thread knows whether a held pedal started the same note; without it, no pedal
    // can hold one.
    if (!parts_.pedals.SendTestRelease(word))
        parts_.midi.SendShortMessage(word, std::nullopt, MessageRole::OwedRelease);
}

void Program::SendHeldReleases() {
    // The test button's first: where a held pedal owes the same message, only the pedal's goes.
    SendTestRelease();
    parts_.pedals.SendHeldReleases();
}

void Program::HandOverAssignments(SnapshotChange change) {
    parts_.pedals.HandOver({parts_.state.assignments, holdTime_}, change);
}

void Program::AboutCommand() {
    // Made on first use: it is not needed to bring the window up, so the start-up does not pay
    // for it.
    if (aboutBox_ == nullptr)
        aboutBox_ = new AboutBox(&window_, parts_.openLink);
    aboutBox_->SetTitleLine(ToQString(std::string(AppName) + " " + std::string(AppVersion)));
    // The period in use, not the one configured: the capture keeps it within its range. Without
    // a running capture, the period the capture would use.
    aboutBox_->SetPollingPeriod(parts_.pedals.UsablePeriodMs());
    aboutBox_->ShowModal();
}

void Program::QuitCommand() {
    window_.close();
}

} // namespace quorvane
