/*
 * Works on one process-wide table: after Message or Channel is written, Status stays stale until
 * UpdateStatusByte runs, and SendSlot sends it as stored.
 */
#include "core/ButtonMap.h"

#include "core/MidiMessage.h"

namespace quorvane {

ButtonTable ButtonMap{};

void UpdateStatusByte(std::uint8_t slot) {
    if (slot >= kButtonCount)
        return;
    ButtonSlot& s = ButtonMap[slot];
    // Message 1 on channel 2 gives 0x90 + 2 = 0x92.
    s.Status = static_cast<std::uint8_t>(StatusBase(s.Message) + s.Channel);
}

void SendSlot(std::uint8_t slot) {
    if (slot >= kButtonCount)
        return;
    const ButtonSlot& s = ButtonMap[slot];
    if (s.Active == 0)
        return;
    SendMidiShort(s.Status, s.Par1, s.Par2);
}

void ResetButtonMap() {
    ButtonMap = ButtonTable{};
}

} // namespace quorvane
