#pragma once

#include "core/AssignmentMap.h"
#include "core/AssignmentSnapshot.h"
#include "core/CapturePeriod.h"
#include "core/ShortMessage.h"
#include "devices/pedals/CaptureClock.h"
#include "devices/pedals/JoystickBackend.h"
#include "devices/pedals/PedalLink.h"
#include "devices/pedals/PedalNews.h"
#include "devices/pedals/PedalThread.h"
#include "devices/pedals/RealtimePriority.h"

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

class PedalEventDevice;
class PedalWorker;

// What start-up tells the user about the pedalboard, in the order it is found.
enum class PedalboardProblem : std::uint8_t {
    NoDriver,       // no joystick driver at all
    DetectionError, // joystick 1 is listed but could not be opened
    NotConnected,   // no pedalboard found
    NotFourButtons, // the driver reports a button count other than four
};

// The pedal path, as the GUI thread sees it: the pedalboard (joystick 1 with four buttons),
// found at start-up, then captured on a thread of its own together with the press rule, which
// hands its messages to the MIDI output there; released at shut-down. It needs no window: the
// program wires its signals to the window's indicator and the tray. Unplugged while captured
// (or gone before its capture's first reading), it is looked for every half second where its
// identity could be read, and the same pedalboard plugged back in is captured again.
//
// Every member is the GUI thread's. While the pedal thread runs, SDL is the pedal thread's
// alone: detection comes before it, the release of the joystick and the driver after it.
class Pedalboard : public QObject {
    Q_OBJECT
public:
    using ProblemListener = std::function<void(PedalboardProblem problem)>;

    Pedalboard(); // over SDL2
    // limits: the program's, unless a benchmark needs others.
    explicit Pedalboard(std::unique_ptr<JoystickBackend> backend, CapturePeriodLimits limits = {});
    ~Pedalboard() override;

    // Looks for joystick 1 and reads its capabilities, telling each problem as it is found (a
    // missing driver, a failed probe, no pedalboard, a button count other than four), and
    // opens its event device where it has one. Called once, at start-up.
    void Detect(const ProblemListener& tell);

    // What the driver told of joystick 1; all zero when it could not be read.
    const JoystickCaps& Caps() const { return caps_; }
    // The period rule of the capture that runs, or else of the one that would run: woken by
    // the event device where the last look found one, sampled where the pedalboard has none;
    // without a pedalboard, on events, as every USB pedalboard is captured.
    CapturePeriod Period() const { return CapturePeriod(kind_, limits_); }
    // The period rule for the settings' default: Period(), or none when the pedalboard was
    // found but nothing could be read of it (the default period is then 0).
    std::optional<CapturePeriod> DetectedPeriod() const;

    // Once, after Detect: keeps `periodMs` ("joy_period" as the settings give it) and, when the
    // pedalboard was found, starts the pedal thread: the capture, with a window (on events) or
    // a sampling period of what Period() makes of periodMs, and the press rule, which sends to
    // `sink` from that thread. The thread runs at realtime priority below `priorityCeiling`
    // where the system allows it. The press rule starts with every slot off, until HandOver;
    // the pedals held at this moment are no press. A pedalboard gone before the first reading
    // is lost, as if unplugged.
    void StartCapture(std::int32_t periodMs, ShortMessageSink& sink,
                      std::optional<int> priorityCeiling);
    // The pedal thread's priority again, below a new ceiling (the JACK process thread's, once
    // the output knows it).
    void SetPriorityCeiling(std::optional<int> priorityCeiling);
    // How the pedal thread runs; none while there is none.
    std::optional<ThreadPriority> Priority() const { return priority_; }

    // The press rule's assignments from now on: a copy of `snapshot`, handed to the pedal
    // thread whole, in force by the time a command sent after it is done. A held press still
    // ends with what it sent.
    void HandOver(const AssignmentSnapshot& snapshot, SnapshotChange change);
    // The same with the default hold time.
    void HandOver(const AssignmentMap& assignments, SnapshotChange change) {
        HandOver(AssignmentSnapshot{assignments}, change);
    }
    // Has the held press's release message sent now and waits, kHandOverBound at most, until
    // it was handed to the output: false when the pedal thread did not answer in time (logged).
    bool SendHeldReleases();
    // The test button's release message, sent from the pedal thread unless a held press of the
    // pedals owes the same message (its release ends the note then); returns once it was handed
    // to the output (kHandOverBound at most). False when there is no pedal thread to send it:
    // the caller sends it.
    bool SendTestRelease(std::uint32_t word);
    // A fresh start of the press rule: the pedals down now are no press.
    void Rearm();

    // When the pedalboard was found: stops the pedal thread (and the watch for the
    // pedalboard's return) and gives the joystick back.
    void StopCapture();
    // Gives back all of the pedalboard, found or not: the pedal thread, the event device, the
    // joystick and the joystick driver (SDL's subsystem). Nothing of it works afterwards.
    // Called once, at shut-down.
    void Release();

    // The period the capture uses, in ms; 0 while no capture runs.
    int CapturePeriodMs() const { return mode_ ? mode_->periodMs : 0; }
    // True while the capture is woken by the pedalboard's event device.
    bool CapturesOnEvents() const { return mode_ && mode_->kind == CaptureKind::OnEvents; }
    // The period the capture uses, or would use, for the period StartCapture was given:
    // Period().UsableMs(). Before StartCapture, for 0.
    int UsablePeriodMs() const { return Period().UsableMs(configuredPeriodMs_); }

    // Hands on what the pedal thread told (the notifier does this whenever the event loop
    // runs).
    void TakeNews();

    // How long the GUI thread waits for the pedal thread to answer, at most.
    static constexpr std::chrono::milliseconds kHandOverBound{500};

signals:
    // The press rule's indicator: -1 none, 0-14 for combinations 1-15.
    void IndicatorMoved(int index);
    // The captured pedalboard was unplugged (or went before its capture's first reading):
    // nothing comes from it until PedalboardBack. Its held press's release went already.
    void PedalboardLost();
    // It is back and its capture runs again. The pedals held at that moment are no press.
    void PedalboardBack();
    // A toggle's state changed on the pedal thread.
    void ToggleChanged(int slot, bool on);
    // A preset step was asked for from the pedals: `step` presets on (negative: back).
    void PresetStepAsked(int step);

private:
    // The pedal thread and what it runs end; the joystick stays open.
    void StopThread();
    void Tell(const PedalNews& news);
    void LogMode(const char* what) const;
    void LogPriority() const;

    std::unique_ptr<JoystickBackend> backend_;
    SteadyCaptureClock clock_;
    CapturePeriodLimits limits_;
    // Found by Detect, handed to the first capture.
    std::unique_ptr<PedalEventDevice> eventDevice_;
    bool present_ = false;
    bool capsRead_ = false;
    JoystickCaps caps_{};
    // The capture that runs, or ran last, or that Detect found the pedalboard will get.
    CaptureKind kind_ = CaptureKind::OnEvents;
    // "joy_period" as the settings gave it: the one place it is kept.
    std::int32_t configuredPeriodMs_ = 0;
    // How the capture runs; none while none runs.
    std::optional<CaptureMode> mode_;
    // PedalboardLost was raised, and PedalboardBack not yet.
    bool lost_ = false;
    // The pedalboard's identity could be read: it is looked for once unplugged.
    bool watched_ = false;
    std::optional<ThreadPriority> priority_;

    // Declared in this order so that they go in the reverse one: the thread first, then what
    // it used.
    std::unique_ptr<PedalLink> link_;
    std::unique_ptr<QSocketNotifier> newsNotifier_;
    std::unique_ptr<PedalWorker> worker_;
    PedalThread thread_;
};

} // namespace quorvane
