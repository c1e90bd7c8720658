#include "devices/pedals/Pedalboard.h"

#include "devices/pedals/PedalCapture.h"
#include "devices/pedals/PedalsLog.h"
#include "devices/pedals/SdlJoystickBackend.h"

namespace quorvane {

namespace {
// Only joystick 1 is ever used.
constexpr std::uint32_t kJoystick1 = 0;
constexpr std::uint32_t kRequiredButtons = 4;
} // namespace

Pedalboard::Pedalboard() : Pedalboard(std::make_unique<SdlJoystickBackend>()) {}

Pedalboard::Pedalboard(std::unique_ptr<JoystickBackend> backend,
                       std::unique_ptr<CaptureClock> clock, CapturePeriodLimits limits)
    : backend_(std::move(backend)),
      clock_(clock ? std::move(clock) : std::make_unique<SteadyCaptureClock>()), limits_(limits) {
    returnWatch_.setInterval(kReturnWatchInterval);
    connect(&returnWatch_, &QTimer::timeout, this, &Pedalboard::LookForReturn);
}

// The capture samples through the backend, so it goes first.
Pedalboard::~Pedalboard() {
    capture_.reset();
}

void Pedalboard::Detect(const ProblemListener& tell) {
    present_ = false;
    if (backend_->DriverCount() == 0) {
        tell(PedalboardProblem::NoDriver);
    } else {
        switch (backend_->ProbeJoystick(kJoystick1)) {
        case ProbeResult::Found:
            present_ = true;
            eventDevice_ = FindEventDevice();
            break;
        case ProbeResult::InvalidParameter:
            tell(PedalboardProblem::DetectionError);
            break;
        case ProbeResult::NotFound:
            break;
        }
    }
    kind_ = eventDevice_ ? CaptureKind::OnEvents : CaptureKind::Sampled;
    // Read even without a pedalboard: the default polling period depends on it. A failed read
    // leaves the record as it was.
    capsRead_ = backend_->ReadCaps(kJoystick1, caps_);
    if (!present_)
        tell(PedalboardProblem::NotConnected);
    if (caps_.buttonCount != kRequiredButtons)
        tell(PedalboardProblem::NotFourButtons);
}

CapturePeriod Pedalboard::Period() const {
    return CapturePeriod(kind_, limits_);
}

std::optional<CapturePeriod> Pedalboard::DetectedPeriod() const {
    if (!capsRead_)
        return std::nullopt;
    return Period();
}

void Pedalboard::StartCapture(std::int32_t periodMs) {
    if (!present_)
        return;
    configuredPeriodMs_ = periodMs;
    identity_ = backend_->Identity(kJoystick1);
    // Detect has looked for the event device already.
    if (!MakeCapture(std::move(eventDevice_)))
        Lost();
}

bool Pedalboard::MakeCapture(std::unique_ptr<PedalEventDevice> device) {
    capture_.reset();
    capture_ = std::make_unique<PedalCapture>(
        *backend_, kJoystick1, configuredPeriodMs_, limits_, std::move(device), *clock_,
        [this](const PedalEvent& event) { emit PedalEventArrived(event); },
        // Queued: the capture that tells it is taken down there.
        [this] { QMetaObject::invokeMethod(this, &Pedalboard::Lost, Qt::QueuedConnection); });
    if (!capture_->Running()) {
        qCInfo(PedalsLog, "the pedalboard went before its first reading");
        return false;
    }
    kind_ = capture_->OnEvents() ? CaptureKind::OnEvents : CaptureKind::Sampled;
    if (capture_->OnEvents())
        qCInfo(PedalsLog,
               "the pedals wake the program; chord window %d ms, a release settles %d ms",
               capture_->PeriodMs(), capture_->SettleMs());
    else
        qCInfo(PedalsLog, "the pedals are sampled every %d ms", capture_->PeriodMs());
    return true;
}

// The capture stopped for good, or never ran.
void Pedalboard::Lost() {
    if (!capture_ || capture_->Running())
        return;
    capture_.reset();
    backend_->Release(kJoystick1);
    if (lost_)
        return;
    lost_ = true;
    if (identity_) {
        returnWatch_.start();
        qCInfo(PedalsLog, "the pedalboard was unplugged; it is looked for every %lld ms",
               static_cast<long long>(kReturnWatchInterval.count()));
    } else {
        qCInfo(PedalsLog, "the pedalboard was unplugged; it could not be told who it is, so it "
                          "is not looked for until the next start");
    }
    emit PedalboardLost();
}

void Pedalboard::LookForReturn() {
    if (!backend_->Reopen(kJoystick1, *identity_))
        return;
    qCInfo(PedalsLog, "the pedalboard is back");
    // Gone again before its capture could read it: still lost, and the watch goes on.
    if (!MakeCapture(FindEventDevice())) {
        Lost();
        return;
    }
    returnWatch_.stop();
    lost_ = false;
    emit PedalboardBack();
}

std::unique_ptr<PedalEventDevice> Pedalboard::FindEventDevice() {
    const auto path = backend_->EventDevicePath(kJoystick1);
    if (!path) {
        qCInfo(PedalsLog, "the pedalboard has no event device");
        return nullptr;
    }
    if (!clock_->Ready()) {
        qCInfo(PedalsLog, "no timer for the chord window (timerfd_create failed)");
        return nullptr;
    }
    return PedalEventDevice::Open(*path);
}

void Pedalboard::StopCapture() {
    if (!present_)
        return;
    returnWatch_.stop();
    capture_.reset();
    backend_->Release(kJoystick1);
}

void Pedalboard::Release() {
    returnWatch_.stop();
    capture_.reset();
    eventDevice_.reset();
    if (present_)
        backend_->Release(kJoystick1);
    present_ = false;
    backend_->ReleaseDriver();
}

int Pedalboard::UsablePeriodMs(std::int32_t periodMs) const {
    return Period().UsableMs(periodMs);
}

int Pedalboard::CapturePeriodMs() const {
    return capture_ && capture_->Running() ? capture_->PeriodMs() : 0;
}

bool Pedalboard::CapturesOnEvents() const {
    return capture_ && capture_->Running() && capture_->OnEvents();
}

} // namespace quorvane
