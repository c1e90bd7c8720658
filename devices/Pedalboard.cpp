/*
 * Finds joystick 1 through the backend, captures its pedals and picks it up again after it was
 * unplugged. Detect sets present_, without which StartCapture and StopCapture do nothing.
 * MakeCapture builds the first capture and each later one, handing it the event device if there is
 * one. A capture that ends by itself leads to Lost, which starts a timer; its ticks run
 * LookForReturn until the backend reopens the same joystick and MakeCapture runs again.
 */
#include "devices/Pedalboard.h"

#include "devices/DeviceLog.h"
#include "devices/PedalCapture.h"
#include "devices/SdlJoystickBackend.h"

#include <algorithm>

namespace quorvane {

namespace {
// Only joystick 1 is ever used.
constexpr std::uint32_t kJoystick1 = 0;
// Another count is only reported: Detect leaves present_ as it is, so such a pedalboard is still
// captured.
constexpr std::uint32_t kRequiredButtons = 4;
} // namespace

Pedalboard::Pedalboard() : Pedalboard(std::make_unique<SdlJoystickBackend>()) {}

Pedalboard::Pedalboard(std::unique_ptr<JoystickBackend> backend,
                       std::unique_ptr<CaptureClock> clock)
    : backend_(std::move(backend)),
      clock_(clock ? std::move(clock) : std::make_unique<SteadyCaptureClock>()) {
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
            // Comes before the caps are read, since an open event device may lower their shortest
            // period below.
            OpenEventDevice();
            break;
        case ProbeResult::InvalidParameter:
            tell(PedalboardProblem::DetectionError);
            break;
        case ProbeResult::NotFound:
            break;
        }
    }
    // Read even without a pedalboard: the default polling period comes from these. A failed
    // read leaves them as they were.
    backend_->ReadCaps(kJoystick1, caps_);
    shortestSamplingPeriodMs_ = caps_.shortestPeriodMs;
    if (eventDevice_ && caps_.shortestPeriodMs != 0)
        caps_.shortestPeriodMs = std::min(caps_.shortestPeriodMs, kShortestEventPeriodMs);
    // The problems add up: with no driver and caps still at zero, the listener hears NoDriver,
    // NotConnected and NotFourButtons, in that order.
    if (!present_)
        tell(PedalboardProblem::NotConnected);
    if (caps_.buttonCount != kRequiredButtons)
        tell(PedalboardProblem::NotFourButtons);
}

void Pedalboard::StartCapture(std::int32_t periodMs) {
    if (!present_)
        return;
    configuredPeriodMs_ = periodMs;
    identity_ = backend_->Identity(kJoystick1);
    MakeCapture();
}

void Pedalboard::MakeCapture() {
    capture_.reset();
    // Detect has looked for the event device already before the first capture.
    if (!eventDevice_ && !eventDeviceLookedFor_)
        OpenEventDevice();
    // Cleared whatever the look found, so a capture made after this one looks for the device
    // afresh.
    eventDeviceLookedFor_ = false;
    // Noted now because making the capture moves eventDevice_ away and leaves it null.
    const bool onEvents = eventDevice_ != nullptr;
    // Sampling keeps the driver's floor, also for a pedalboard that had an event device at
    // start-up and came back without one.
    JoystickCaps mode = caps_;
    if (!onEvents)
        mode.shortestPeriodMs = shortestSamplingPeriodMs_;
    const int period = PedalCapture::UsablePeriod(configuredPeriodMs_, mode);
    qCInfo(PedalsLog,
           onEvents ? "the pedals wake the program; chord window %d ms"
                    : "the pedals are sampled every %d ms",
           period);
    capture_ = std::make_unique<PedalCapture>(
        *backend_, kJoystick1, period, std::move(eventDevice_), *clock_,
        [this](const PedalEvent& event) { emit PedalEventArrived(event); },
        // Queued: the capture that tells it is taken down here.
        [this] { QMetaObject::invokeMethod(this, &Pedalboard::Lost, Qt::QueuedConnection); });
}

void Pedalboard::Lost() {
    // The call was queued, so by now StopCapture may have removed the capture, or a new one may be
    // running; either way there is nothing to do.
    if (!capture_ || capture_->Running())
        return;
    capture_.reset();
    eventDevice_.reset();
    backend_->Release(kJoystick1);
    // LookForReturn dereferences identity_, so without one the timer must not start.
    if (identity_)
        returnWatch_.start();
    qCInfo(PedalsLog, "the pedalboard was unplugged; it is looked for every %lld ms",
           static_cast<long long>(kReturnWatchInterval.count()));
    emit PedalboardLost();
}

void Pedalboard::LookForReturn() {
    if (!backend_->Reopen(kJoystick1, *identity_))
        return;
    returnWatch_.stop();
    qCInfo(PedalsLog, "the pedalboard is back");
    MakeCapture();
    emit PedalboardBack();
}

void Pedalboard::OpenEventDevice() {
    eventDeviceLookedFor_ = true;
    const auto path = backend_->EventDevicePath(kJoystick1);
    if (!path)
        qCInfo(PedalsLog, "the pedalboard has no event device");
    else if (!clock_->Ready())
        qCInfo(PedalsLog, "no timer for the chord window (timerfd_create failed)");
    else
        eventDevice_ = PedalEventDevice::Open(*path);
}

void Pedalboard::StopCapture() {
    if (!present_)
        return;
    returnWatch_.stop();
    capture_.reset();
    backend_->Release(kJoystick1);
}

// The timer stops first so that no tick reopens the joystick; then the capture ends before the
// joystick and the driver it relies on are given back.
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
    return PedalCapture::UsablePeriod(periodMs, caps_);
}

int Pedalboard::CapturePeriodMs() const {
    // A capture that has stopped but still waits for Lost to remove it counts as none.
    return capture_ && capture_->Running() ? capture_->PeriodMs() : 0;
}

bool Pedalboard::CapturesOnEvents() const {
    return capture_ && capture_->Running() && capture_->OnEvents();
}

} // namespace quorvane
