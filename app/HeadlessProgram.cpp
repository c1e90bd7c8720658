#include "app/HeadlessProgram.h"

#include "app/StartDevice.h"
#include "devices/midi/MidiPort.h"
#include "devices/pedals/Pedalboard.h"
#include "storage/Preset.h"
#include "ui/UserServices.h"
#include "ui/UserTexts.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <csignal>
#include <string>
#include <vector>

namespace quorvane {

namespace {

// What the run without a window does on its own (a preset loaded, a signal taken, the
// pedalboard gone and back), silent unless --verbose.
Q_LOGGING_CATEGORY(HeadlessLog, "quorvane.headless", QtCriticalMsg)

} // namespace

HeadlessProgram::HeadlessProgram(Parts parts)
    : parts_(std::move(parts)), namedOutput_(parts_.midi) {
    connect(&namedOutput_, &NamedOutput::Appeared, this,
            [this](std::int16_t device, const std::vector<std::string>&) {
                NamedDeviceAppeared(device);
            });
    connect(&signals_, &ExitSignals::Arrived, this, &HeadlessProgram::SignalArrived);
    connect(&parts_.pedals, &Pedalboard::PresetStepAsked, this, [this](int step) {
        RunReportingErrors(parts_.services, [this, step] {
            StepPreset(step < 0 ? PresetStep::Previous : PresetStep::Next);
        });
    });
    // A change of route that failed after the start-up, told as the window tells it.
    connect(
        &parts_.midi, &MidiPort::DeviceChanged, this,
        [this](std::int16_t device, bool opened) {
            if (!opened)
                parts_.services.ShowMessage(MidiOpenFailedText(device));
        });
    connect(
        &parts_.pedals, &Pedalboard::PedalboardLost, this,
        [] { qCInfo(HeadlessLog, "the pedalboard was unplugged"); });
    connect(&parts_.pedals, &Pedalboard::PedalboardBack, this,
            [] { qCInfo(HeadlessLog, "the pedalboard is back"); });
}

// The window's order without its window: the detection gives the settings their default
// polling period; the settings name the period, the device and the preset; the pedal thread
// runs before the output's join is taken, which gives it its priority ceiling; the re-arm comes
// last, once every slot is set.
void HeadlessProgram::StartUp() {
    UserServices& services = parts_.services;
    // 1. The pedalboard, its problems told as they are found.
    parts_.pedals.Detect([&services](PedalboardProblem problem) {
        services.ShowMessage(PedalboardProblemText(problem));
    });
    // 2. The settings, read only.
    const Settings settings =
        LoadSettings(parts_.settings, parts_.files, parts_.pedals.DetectedPeriod());
    parts_.state.presetPath = parts_.presetPath.value_or(settings.presetPath);
    holdTime_ = std::chrono::milliseconds(settings.holdTimeMs);
    // 3. The pedal thread; every slot is off until step 5.
    parts_.pedals.StartCapture(settings.pollingPeriodMs, parts_.midi, std::nullopt);
    // 4. The output's join is taken with the list, and with it the JACK process thread's
    // priority; then the chosen device.
    const std::vector<std::string> devices = parts_.midi.ListDevices();
    parts_.pedals.SetPriorityCeiling(parts_.midi.RealtimePriority());
    if (!OpenStartDevice(parts_.midi, namedOutput_, settings, parts_.deviceName, devices))
        services.ShowMessage(MidiOpenFailedText(parts_.midi.Device()));
    // 5. The preset; every toggle starts off.
    parts_.state.assignments = LoadPreset(parts_.state.presetPath, parts_.files);
    HandOverAssignments();
    qCInfo(HeadlessLog, "playing %s", parts_.state.presetPath.c_str());
    // 6. The pedals down now are no press.
    parts_.pedals.Rearm();
}

// The window's order without the settings' write: the held releases on the device they went
// to, the pedalboard before the output, so that no press comes in while it goes.
void HeadlessProgram::ShutDown() {
    if (shutDown_)
        return;
    shutDown_ = true;
    parts_.pedals.SendHeldReleases();
    parts_.pedals.Release();
    parts_.midi.CloseDevice();
    parts_.midi.ReleaseService();
}

void HeadlessProgram::NamedDeviceAppeared(std::int16_t device) {
    qCInfo(HeadlessLog, "the device asked for by name came, as device %d", device);
    parts_.pedals.SendHeldReleases();
    parts_.midi.ReopenDevice(device);
}

void HeadlessProgram::StepPreset(PresetStep step) {
    const auto stepped = SteppedPreset(parts_.state.presetPath, step, parts_.files);
    if (!stepped)
        return;
    parts_.state.presetPath = *stepped;
    ReloadPreset();
}

void HeadlessProgram::ReloadPreset() {
    // What the old assignments sent ends before they are replaced; their toggles go off and
    // send nothing.
    parts_.pedals.SendHeldReleases();
    parts_.state.assignments = LoadPreset(parts_.state.presetPath, parts_.files);
    HandOverAssignments();
    qCInfo(HeadlessLog, "playing %s", parts_.state.presetPath.c_str());
}

void HeadlessProgram::SignalArrived(int signal) {
    qCInfo(HeadlessLog, "signal %d", signal);
    if (signal == SIGHUP) {
        RunReportingErrors(parts_.services, [this] { ReloadPreset(); });
        return;
    }
    // The held releases go in the shut-down, which follows the event loop's end.
    QCoreApplication::exit(0);
}

void HeadlessProgram::HandOverAssignments() {
    parts_.pedals.HandOver({parts_.state.assignments, holdTime_}, SnapshotChange::NewPreset);
}

} // namespace quorvane
