#include "devices/Pedalboard.h"

#include "core/MessageService.h"
#include "devices/JoyCapture.h"
#include "devices/SdlJoystickBackend.h"

namespace quorvane {

namespace {
constexpr std::uint32_t kJoystickId1 = 0;
constexpr std::uint32_t kRequiredButtons = 4;
} // namespace

Pedalboard::Pedalboard() : Pedalboard(std::make_unique<SdlJoystickBackend>()) {}

Pedalboard::Pedalboard(std::unique_ptr<JoystickBackend> backend) : backend_(std::move(backend)) {}

// The capture samples through the backend, so it goes first.
Pedalboard::~Pedalboard() {
    capture_.reset();
}

void Pedalboard::DetectPedalboard() {
    if (backend_->DriverCount() == 0) {
        ShowMessage("No joystick drivers found. See readme.txt for proper setup of drivers");
    } else {
        JoyPresent = false;
        switch (backend_->ProbeJoystick(kJoystickId1)) {
        case jpNoError:
            JoyPresent = true;
            JoyId = kJoystickId1;
            break;
        case jpInvalidParam:
            ShowMessage("Error during detecting of joystick");
            break;
        case jpOtherFailure:
            break;
        }
    }
    // Read even without a pedalboard: the default polling period comes from this record. A
    // failed read leaves it as it was.
    backend_->ReadCaps(JoyId, JoyCaps);
    if (!JoyPresent)
        ShowMessage("Pedalboard isn't connected. See readme.txt for details");
    if (JoyCaps.wNumButtons != kRequiredButtons)
        ShowMessage("4-button joystick driver required. See readme.txt for details");
}

void Pedalboard::StartJoyCapture(QObject* window) {
    if (!JoyPresent)
        return;
    capture_.reset();
    capture_ = std::make_unique<JoyCapture>(*backend_, JoyId, window,
                                            JoyCapture::ClampPeriod(JoyPeriod, JoyCaps));
}

void Pedalboard::StopJoyCapture() {
    if (!JoyPresent)
        return;
    capture_.reset();
    backend_->Release(JoyId);
}

int Pedalboard::CaptureInterval() const {
    return capture_ && capture_->Sampling() ? capture_->Interval() : 0;
}

} // namespace quorvane
