/*
 * Runs the pedal thread's loop: a turn sleeps in ppoll on the command doorbell and the capture's
 * descriptor until one is readable or the nearest due moment comes. It then takes in snapshots and
 * commands, next what the device brought, and last what the clock made due. Pedal events go from
 * the capture straight into the press rule, whose listeners turn its results into news for the GUI
 * thread. An empty capture_ stands for an unplugged pedalboard, and nextLook_ then holds the
 * moment of the next try to find it.
 */
#include "devices/pedals/PedalWorker.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <poll.h>
#include <utility>

namespace quorvane {

namespace {
constexpr std::size_t kCommandsFd = 0;
constexpr std::size_t kDeviceFd = 1;

// The earlier of two moments, either of which may be none.
std::optional<CaptureClock::Clock::time_point>
Earlier(std::optional<CaptureClock::Clock::time_point> a,
        std::optional<CaptureClock::Clock::time_point> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}
} // namespace

std::unique_ptr<PedalEventDevice> PedalWorker::FindEventDevice(JoystickBackend& backend,
                                                               std::uint32_t id,
                                                               PedalEventDevice::Opening& opening) {
    // Back to the default, whose outcome is NoPath: that is the answer that stands when the
    // backend names no path.
    opening = {};
    const auto path = backend.EventDevicePath(id);
    if (!path)
        return nullptr;
    return PedalEventDevice::Open(*path, opening);
}

// `first` must not be null: the press rule is built on the assignments inside it, so snapshot_ has
// to be initialised before handler_, as the header declares them.
PedalWorker::PedalWorker(Setup setup, std::unique_ptr<PedalEventDevice> device,
                         std::unique_ptr<SnapshotExchange::Entry> first)
    : setup_(std::move(setup)), snapshot_(std::move(first)),
      handler_(snapshot_->snapshot.assignments, setup_.sink) {
    handler_.SetIndicatorListener([this](int index) {
        setup_.link.Tell({.kind = PedalNews::Kind::Indicator, .value = index});
    });
    handler_.SetToggleListener([this](std::size_t slot, bool on) {
        setup_.link.Tell({.kind = PedalNews::Kind::ToggleChanged,
                          .value = static_cast<std::int32_t>(slot),
                          .on = on});
    });
    // The preset is loaded by the GUI thread, which reads files.
    handler_.SetStepListener([this](PresetStep step) {
        setup_.link.Tell(
            {.kind = PedalNews::Kind::PresetStepAsked, .value = static_cast<std::int32_t>(step)});
    });
    MakeCapture(std::move(device));
    if (capture_->Running()) {
        handler_.Rearm(capture_->Baseline());
        return;
    }
    // Nothing to read from the start: the same path as a later unplugging drops the capture, tells
    // Lost and sets the first look for its return.
    CheckGone();
}

PedalWorker::~PedalWorker() = default;

void PedalWorker::MakeCapture(std::unique_ptr<PedalEventDevice> device) {
    // The kind is taken from the device while this function still holds it; further down it is
    // moved into the capture.
    const int periodMs = CapturePeriod(PedalCapture::KindFor(device.get()), setup_.limits)
                             .UsableMs(setup_.configuredPeriodMs);
    // The old capture goes before the new one is built; a plain assignment would have both on the
    // joystick at once.
    capture_.reset();
    capture_ = std::make_unique<PedalCapture>(
        setup_.backend, setup_.joystickId, periodMs, std::move(device), setup_.clock,
        [this](const PedalEvent& event) { handler_.HandlePedals(event.pedalState, event.time); });
}

std::optional<CaptureMode> PedalWorker::Mode() const {
    if (!capture_ || !capture_->Running())
        return std::nullopt;
    return CaptureMode{.kind = capture_->Kind(),
                       .periodMs = static_cast<std::int16_t>(capture_->PeriodMs()),
                       .settleMs = static_cast<std::int16_t>(capture_->SettleMs())};
}

std::optional<PedalWorker::Clock::time_point> PedalWorker::NextDue() const {
    const auto captureDue = capture_ ? capture_->Due() : std::nullopt;
    // With the capture due in 8 ms, the press rule in 3 ms and no return watch, this gives the
    // moment 3 ms away; with none of them set it gives none, and the turn may wait without end.
    return Earlier(Earlier(captureDue, handler_.Due()), nextLook_);
}

bool PedalWorker::Turn(std::optional<Clock::duration> longest) {
    std::array<pollfd, 2> fds{};
    fds[kCommandsFd] = {setup_.link.CommandFd(), POLLIN, 0};
    // ppoll passes over a negative descriptor and reports nothing for it, so an unplugged
    // pedalboard needs no separate call.
    fds[kDeviceFd] = {capture_ ? capture_->WakeFd() : -1, POLLIN, 0};
    std::optional<Clock::duration> wait = longest;
    if (const auto due = NextDue()) {
        // A moment already past becomes a wait of zero, since ppoll refuses a negative timeout.
        const auto untilDue = std::max(*due - setup_.clock.Now(), Clock::duration::zero());
        wait = wait ? std::min(*wait, untilDue) : untilDue;
    }
    timespec timeout{};
    if (wait) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
        // 1,250,000,000 ns become 1 s and 250,000,000 ns; the second field has to stay below a
        // full second.
        timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }
    // After a failure the results are wiped, so the turn does just its clock work. An interrupted
    // wait is no failure: the turn goes on as if nothing had come.
    if (ppoll(fds.data(), fds.size(), wait ? &timeout : nullptr, nullptr) < 0 && errno != EINTR)
        fds = {};
    // The commands, or a snapshot offered while this turn waited on the clock, go in before
    // what the turn reads.
    if (fds[kCommandsFd].revents != 0)
        HandleCommands();
    else
        TakeSnapshot();
    if (fds[kDeviceFd].revents != 0 && capture_) {
        capture_->Woken();
        CheckGone();
    }
    const auto now = setup_.clock.Now();
    // Tested anew, because the reading above may have found the pedalboard gone and dropped the
    // capture.
    if (capture_) {
        capture_->Reach(now);
        CheckGone();
    }
    // Asked after the capture has caught up: the events it just handed over may have changed what
    // the press rule waits for.
    if (const auto due = handler_.Due(); due && *due <= now)
        handler_.Reach(now);
    if (nextLook_ && *nextLook_ <= now)
        LookForReturn();
    return !stopping_;
}

void PedalWorker::Run() {
    while (Turn(std::nullopt)) {
    }
    setup_.backend.LeaveThread();
}

void PedalWorker::HandleCommands() {
    // Cleared before the rings are read: what comes after is rung again.
    setup_.link.ClearCommands();
    TakeSnapshot();
    PedalCommand command;
    while (setup_.link.TakeCommand(command)) {
        // A snapshot offered before the command is in force when the command is done.
        TakeSnapshot();
        Handle(command);
        // Told after the work, so that a true AwaitDone means the command has taken effect.
        // Numbers rise by one, so a wait for 3 is also met by 5.
        setup_.link.Done(command.sequence);
    }
}

void PedalWorker::TakeSnapshot() {
    if (auto next = setup_.link.Snapshots().Take()) {
        handler_.Use(next->snapshot, next->change);
        // The press rule already reads the new entry when the old one leaves, and the old one goes
        // back to the GUI thread to be freed there.
        setup_.link.GiveBack(std::exchange(snapshot_, std::move(next)));
    }
}

void PedalWorker::Handle(const PedalCommand& command) {
    switch (command.kind) {
    case PedalCommand::Kind::SendHeldReleases:
        handler_.ReleaseHeld();
        break;
    case PedalCommand::Kind::SendTestRelease:
        // A held press of the same message started the note again: its release ends it.
        if (handler_.OwedRelease() != command.word)
            setup_.sink.SendShortMessage(command.word, std::nullopt, MessageRole::OwedRelease);
        break;
    case PedalCommand::Kind::Rearm:
        // Unplugged, no pedal counts as down.
        handler_.Rearm(capture_ ? capture_->Rebaseline() : 0);
        break;
    case PedalCommand::Kind::Stop:
        // Just a mark: the commands behind it and the rest of the turn are still handled, then
        // Turn returns false.
        stopping_ = true;
        break;
    }
}

void PedalWorker::CheckGone() {
    // An empty capture_ was dealt with before, so one loss is told once, however often this is
    // called.
    if (!capture_ || capture_->Running())
        return;
    capture_.reset();
    // The release of what was held never comes: its release message goes now.
    handler_.ReleaseHeld();
    setup_.backend.Release(setup_.joystickId);
    if (setup_.identity)
        nextLook_ = setup_.clock.Now() + kReturnWatchInterval;
    setup_.link.Tell({.kind = PedalNews::Kind::Lost});
}

void PedalWorker::LookForReturn() {
    // Set before the attempt, so that both early returns below leave the watch running.
    nextLook_ = setup_.clock.Now() + kReturnWatchInterval;
    // The identity is there: nextLook_ is first set in CheckGone, and there only when the
    // pedalboard has one.
    if (!setup_.backend.Reopen(setup_.joystickId, *setup_.identity))
        return;
    PedalEventDevice::Opening opening;
    MakeCapture(FindEventDevice(setup_.backend, setup_.joystickId, opening));
    if (!capture_->Running()) {
        // Gone again before its first reading: still lost, and the watch goes on.
        capture_.reset();
        setup_.backend.Release(setup_.joystickId);
        return;
    }
    nextLook_.reset();
    // The pedals held at its return are no press, and their lifts send nothing.
    handler_.Rearm(capture_->Baseline());
    setup_.link.Tell({.kind = PedalNews::Kind::Back, .mode = *Mode(), .opening = opening});
}

} // namespace quorvane
