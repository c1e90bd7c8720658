/*
 * Keeps the GUI thread's side of the pedals: it finds the joystick, builds the worker and its
 * link, starts the thread and turns the thread's reports into Qt signals. Detect comes first, as
 * StartCapture goes no further unless a pedalboard was found; the event device opened there passes
 * on to the worker. From then on snapshots and commands go out through the link, and a socket
 * notifier on the news doorbell brings the reports in. Teardown ends the thread before the worker,
 * the link and the joystick are let go.
 */
#include "devices/pedals/Pedalboard.h"

#include "core/CountText.h"
#include "devices/pedals/PedalCapture.h"
#include "devices/pedals/PedalEventDevice.h"
#include "devices/pedals/PedalWorker.h"
#include "devices/pedals/PedalsLog.h"
#include "devices/pedals/SdlJoystickBackend.h"

#include <cstring>

namespace quorvane {

namespace {
// Only joystick 1 is ever used.
constexpr std::uint32_t kJoystick1 = 0;
// Exactly this many: a joystick with 3 buttons is reported just as one with 6 is.
constexpr std::uint32_t kRequiredButtons = 4;

void LogOpening(const PedalEventDevice::Opening& opening, const std::string& path) {
    using Outcome = PedalEventDevice::Opening::Outcome;
    switch (opening.outcome) {
    case Outcome::Opened:
        qCInfo(PedalsLog, "the pedalboard's event device is %s%s", path.c_str(),
               opening.stamped ? "" : ", its changes stamped when read");
        break;
    case Outcome::NoPath:
        qCInfo(PedalsLog, "the pedalboard has no event device");
        break;
    case Outcome::CannotOpen:
        qCInfo(PedalsLog, "the event device %s cannot be opened (errno %d)", path.c_str(),
               opening.error);
        break;
    case Outcome::NotEventDevice:
        qCInfo(PedalsLog, "%s is no event device (errno %d)", path.c_str(), opening.error);
        break;
    }
}

// The same for a pedalboard back, whose path the pedal thread does not tell.
void LogOpeningAgain(const PedalEventDevice::Opening& opening) {
    using Outcome = PedalEventDevice::Opening::Outcome;
    switch (opening.outcome) {
    case Outcome::Opened:
        qCInfo(PedalsLog, "its event device opened again%s",
               opening.stamped ? "" : ", its changes stamped when read");
        break;
    case Outcome::NoPath:
        qCInfo(PedalsLog, "it has no event device now");
        break;
    case Outcome::CannotOpen:
        qCInfo(PedalsLog, "its event device cannot be opened (errno %d)", opening.error);
        break;
    case Outcome::NotEventDevice:
        qCInfo(PedalsLog, "its event device is no event device now (errno %d)", opening.error);
        break;
    }
}
} // namespace

Pedalboard::Pedalboard() : Pedalboard(std::make_unique<SdlJoystickBackend>()) {}

Pedalboard::Pedalboard(std::unique_ptr<JoystickBackend> backend, CapturePeriodLimits limits)
    : backend_(std::move(backend)), limits_(limits) {}

// The pedal thread reads through the backend, so it goes first.
Pedalboard::~Pedalboard() {
    StopThread();
}

// One run may tell several problems, in a fixed order. Without a driver it tells NoDriver, then
// NotConnected, then NotFourButtons unless the caps record holds four buttons. A failed probe
// gives DetectionError followed by NotConnected.
void Pedalboard::Detect(const ProblemListener& tell) {
    present_ = false;
    if (backend_->DriverCount() == 0) {
        tell(PedalboardProblem::NoDriver);
    } else {
        switch (backend_->ProbeJoystick(kJoystick1)) {
        case ProbeResult::Found: {
            present_ = true;
            PedalEventDevice::Opening opening;
            // Opened already here, since having an event device or not decides the kind of capture
            // and so the period shown before the capture starts. It stays in eventDevice_ until
            // StartCapture hands it to the worker.
            eventDevice_ = PedalWorker::FindEventDevice(*backend_, kJoystick1, opening);
            LogOpening(opening, backend_->EventDevicePath(kJoystick1).value_or(""));
            break;
        }
        case ProbeResult::InvalidParameter:
            tell(PedalboardProblem::DetectionError);
            break;
        case ProbeResult::NotFound:
            break;
        }
    }
    // Without a pedalboard, the rule is what a USB pedalboard would get: on events.
    kind_ = present_ ? PedalCapture::KindFor(eventDevice_.get()) : CaptureKind::OnEvents;
    // Read even without a pedalboard: the default polling period depends on it. A failed read
    // leaves the record as it was.
    capsRead_ = backend_->ReadCaps(kJoystick1, caps_);
    if (!present_)
        tell(PedalboardProblem::NotConnected);
    if (caps_.buttonCount != kRequiredButtons)
        tell(PedalboardProblem::NotFourButtons);
}

std::optional<CapturePeriod> Pedalboard::DetectedPeriod() const {
    // None only for a pedalboard that is there but whose caps could not be read. Without a
    // pedalboard there is still an answer, for the kind Detect assumed.
    if (present_ && !capsRead_)
        return std::nullopt;
    return Period();
}

void Pedalboard::StartCapture(std::int32_t periodMs, ShortMessageSink& sink,
                              std::optional<int> priorityCeiling) {
    // Stored before the test below, so the setting is kept without a pedalboard too. The worker
    // holds a reference to this member and reads it whenever it makes a capture, also after a
    // return.
    configuredPeriodMs_ = periodMs;
    if (!present_ || worker_)
        return;
    const auto identity = backend_->Identity(kJoystick1);
    // Remembered for the wording of the log when the pedalboard is lost: without an identity the
    // worker does not look for it.
    watched_ = identity.has_value();
    // The link comes first: the notifier needs its news descriptor, and the worker keeps a
    // reference to it and may tell news while still being built. Such news waits in the ring until
    // the event loop runs the notifier.
    link_ = std::make_unique<PedalLink>();
    newsNotifier_ = std::make_unique<QSocketNotifier>(link_->NewsFd(), QSocketNotifier::Read);
    connect(newsNotifier_.get(), &QSocketNotifier::activated, this, &Pedalboard::TakeNews);
    worker_ = std::make_unique<PedalWorker>(
        PedalWorker::Setup{.backend = *backend_,
                           .joystickId = kJoystick1,
                           .clock = clock_,
                           .limits = limits_,
                           .configuredPeriodMs = configuredPeriodMs_,
                           .sink = sink,
                           .link = *link_,
                           .identity = identity},
        std::move(eventDevice_), std::make_unique<SnapshotExchange::Entry>());
    // Asked before the thread starts, because from then on the worker belongs to the pedal thread.
    // Later changes of mode arrive as news.
    mode_ = worker_->Mode();
    if (mode_) {
        kind_ = mode_->kind;
        LogMode("the pedals");
    } else {
        qCInfo(PedalsLog, "the pedalboard went before its first reading");
    }
    // Started even when the pedalboard is already gone, as the watch for its return runs on this
    // thread.
    priority_ = thread_.Start(*worker_, priorityCeiling);
    LogPriority();
}

void Pedalboard::SetPriorityCeiling(std::optional<int> priorityCeiling) {
    // The ceiling is not kept for later: a thread started afterwards gets the one passed to
    // StartCapture.
    if (!thread_.Running())
        return;
    priority_ = thread_.SetCeiling(priorityCeiling);
    LogPriority();
}

void Pedalboard::LogMode(const char* what) const {
    // mode_ must be set here; both callers fill it just before. The settle time is told for a
    // capture on events alone, as sampling has a period and no settle.
    if (mode_->kind == CaptureKind::OnEvents)
        qCInfo(PedalsLog, "%s wake the program; chord window %d ms, a release settles %d ms", what,
               mode_->periodMs, mode_->settleMs);
    else
        qCInfo(PedalsLog, "%s are sampled every %d ms", what, mode_->periodMs);
}

void Pedalboard::LogPriority() const {
    using Why = ThreadPriority::Why;
    // priority_ must be set, which both callers do with the result of the thread call before this
    // one.
    switch (priority_->why) {
    case Why::Granted:
        qCInfo(PedalsLog, "the pedal thread runs at realtime priority %d (SCHED_FIFO)",
               priority_->priority);
        break;
    case Why::CappedBelow:
        qCInfo(PedalsLog,
               "the pedal thread runs at realtime priority %d (SCHED_FIFO), as RLIMIT_RTPRIO "
               "allows",
               priority_->priority);
        break;
    case Why::NoRoom:
        qCInfo(PedalsLog, "the pedal thread runs at normal priority: no realtime priority is "
                          "left below the MIDI output's");
        break;
    case Why::NotAllowed:
        qCInfo(PedalsLog, "the pedal thread runs at normal priority: realtime is not allowed "
                          "(RLIMIT_RTPRIO 0; the audio group usually grants it)");
        break;
    case Why::Failed:
        qCInfo(PedalsLog, "the pedal thread runs at normal priority: %s",
               std::strerror(priority_->error));
        break;
    }
}

void Pedalboard::HandOver(const AssignmentSnapshot& snapshot, SnapshotChange change) {
    // Before StartCapture and after the thread's end there is nobody to read a snapshot, so it is
    // dropped.
    if (!link_)
        return;
    // Entries the pedal thread gave back are freed here, on the GUI thread, before another is
    // allocated.
    link_->Snapshots().FreeRetired();
    auto next = std::make_unique<SnapshotExchange::Entry>();
    next->snapshot = snapshot;
    next->change = change;
    link_->Offer(std::move(next));
}

bool Pedalboard::SendHeldReleases() {
    // No thread holds a press, so nothing is owed and the caller may go on.
    if (!thread_.Running())
        return true;
    const std::uint64_t sent = link_->Send({.kind = PedalCommand::Kind::SendHeldReleases});
    // Zero means the ring was full, and it has to be ruled out first: AwaitDone(0) would be true
    // at once, because the count of commands done starts at 0. Both a full ring and a passed bound
    // end in the warning below.
    if (sent != 0 && link_->AwaitDone(sent, kHandOverBound))
        return true;
    qCWarning(PedalsLog, "the pedal thread did not send the held release within %lld ms",
              static_cast<long long>(kHandOverBound.count()));
    return false;
}

// False means that the pedal thread did not get the message and the caller still has it to send.
// True means that the command was taken, even if the wait ran out: it is still in the ring, and
// sending the message again could release the note twice.
bool Pedalboard::SendTestRelease(std::uint32_t word) {
    if (!thread_.Running())
        return false;
    const std::uint64_t sent =
        link_->Send({.kind = PedalCommand::Kind::SendTestRelease, .word = word});
    if (sent == 0) {
        qCWarning(PedalsLog, "the pedal thread takes no commands: the test release goes at once");
        return false;
    }
    // What the GUI thread sends next (the next test's message) comes after it.
    if (!link_->AwaitDone(sent, kHandOverBound))
        qCWarning(PedalsLog, "the pedal thread did not send the test release within %lld ms",
                  static_cast<long long>(kHandOverBound.count()));
    return true;
}

void Pedalboard::Rearm() {
    // Not waited for: commands are handled in the order sent, so a later one finds the pedals
    // re-armed. A stopped thread needs nothing and gets no warning.
    if (thread_.Running() && link_->Send({.kind = PedalCommand::Kind::Rearm}) == 0)
        qCWarning(PedalsLog, "the pedal thread takes no commands: the pedals were not re-armed");
}

void Pedalboard::TakeNews() {
    if (!link_)
        return;
    // Cleared before the ring is emptied: news that arrives during the loop rings again and brings
    // another call. Cleared afterwards, that ring could be wiped out and its news left lying.
    link_->ClearNews();
    PedalNews news;
    while (link_->TakeNews(news))
        Tell(news);
    // Taking the count also sets it back to zero, so a lost report is logged once.
    if (const std::uint64_t lost = link_->TakeNewsLost())
        qCWarning(
            PedalsLog, "%s lost (the window was busy)",
            CountText(lost, "report of the pedal thread was", "reports of the pedal thread were")
                .c_str());
    // The pedal thread rings this doorbell for a returned snapshot too, so a call may find no news
    // and have just this to do.
    link_->Snapshots().FreeRetired();
}

void Pedalboard::Tell(const PedalNews& news) {
    switch (news.kind) {
    case PedalNews::Kind::Indicator:
        emit IndicatorMoved(news.value);
        break;
    case PedalNews::Kind::Lost:
        mode_.reset();
        // A second Lost with no Back in between, as when the Back found the ring full, is not
        // announced again.
        if (lost_)
            break;
        lost_ = true;
        if (watched_)
            qCInfo(PedalsLog, "the pedalboard was unplugged; it is looked for every %lld ms",
                   static_cast<long long>(PedalWorker::kReturnWatchInterval.count()));
        else
            qCInfo(PedalsLog, "the pedalboard was unplugged; it could not be told who it is, so "
                              "it is not looked for until the next start");
        emit PedalboardLost();
        break;
    case PedalNews::Kind::Back:
        mode_ = news.mode;
        // The new capture may be of another kind, for instance sampled now because the event
        // device no longer opens.
        kind_ = mode_->kind;
        qCInfo(PedalsLog, "the pedalboard is back");
        LogOpeningAgain(news.opening);
        LogMode("the pedals");
        lost_ = false;
        emit PedalboardBack();
        break;
    case PedalNews::Kind::ToggleChanged:
        emit ToggleChanged(news.value, news.on);
        break;
    case PedalNews::Kind::PresetStepAsked:
        // The sign gives the direction: 1 is the next preset, -1 the one before.
        emit PresetStepAsked(news.value);
        break;
    }
}

void Pedalboard::StopThread() {
    if (thread_.Running() && !thread_.Stop(*link_, kHandOverBound)) {
        // Still inside a call that does not return: what it uses stays to the process's end.
        qCWarning(PedalsLog, "the pedal thread did not end within %lld ms; it is left running",
                  static_cast<long long>(kHandOverBound.count()));
        // The notifier goes first on both ways out, as it watches a descriptor that belongs to the
        // link.
        newsNotifier_.reset();
        (void)worker_.release();
        (void)link_.release();
        (void)backend_.release();
        return;
    }
    newsNotifier_.reset();
    // The worker holds a reference to the link, so it is destroyed before it.
    worker_.reset();
    link_.reset();
    mode_.reset();
}

void Pedalboard::StopCapture() {
    if (!present_)
        return;
    // The thread reads the joystick through the backend, so it ends before the joystick is
    // released.
    StopThread();
    // Empty after a thread that did not end in time, since StopThread then gave the backend up.
    if (backend_)
        backend_->Release(kJoystick1);
}

void Pedalboard::Release() {
    StopCapture();
    // Still open here when Detect found a pedalboard but StartCapture never took its device over.
    eventDevice_.reset();
    present_ = false;
    if (backend_)
        backend_->ReleaseDriver();
}

} // namespace quorvane
