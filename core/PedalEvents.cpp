#include "core/PedalEvents.h"

#include "core/ButtonMap.h"

namespace quorvane {

int LastButtons = 0;
std::function<void(int index)> OnIndicator;

void UpdButton(std::uint32_t word) {
    const int c = static_cast<int>(word & 0xF);
    // Latched: while any pedal is held, nothing else counts until all are up.
    if (LastButtons != 0 && c != 0)
        return;
    if (OnIndicator)
        OnIndicator(c - 1);
    if (c != 0)
        SendSlot(static_cast<std::uint8_t>(c - 1));
    LastButtons = c;
}

void ResetPedalEvents() {
    LastButtons = 0;
    OnIndicator = nullptr;
}

} // namespace quorvane
