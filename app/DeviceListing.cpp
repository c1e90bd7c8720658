#include "app/DeviceListing.h"

#include "devices/MidiPort.h"
#include "devices/SdlJoystickBackend.h"

namespace quorvane {

int PrintDevices(std::FILE* out) {
    MidiPort midi;
    std::fputs("MIDI output devices (the number is the setting midi_device):\n", out);
    std::fputs("  -1  Quorvane (a port of its own that other programs connect to)\n", out);
    const auto names = midi.ListDevices();
    for (std::size_t i = 0; i < names.size(); ++i)
        std::fprintf(out, "  %2zu  %s\n", i, names[i].c_str());

    std::fputs("Joysticks (the pedalboard is joystick 0, with four buttons):\n", out);
    const auto joysticks = SdlJoystickBackend::ListJoysticks();
    if (joysticks.empty())
        std::fputs("  none\n", out);
    for (std::size_t i = 0; i < joysticks.size(); ++i) {
        const auto& j = joysticks[i];
        std::fprintf(out, "  %2zu  %s", i, j.name.c_str());
        if (j.buttons >= 0)
            std::fprintf(out, " (%d buttons)", j.buttons);
        else
            std::fputs(" (cannot be opened)", out);
        std::fputs(i == 0 ? "  <- used as the pedalboard\n" : "\n", out);
    }
    return std::fflush(out) == 0 ? 0 : 1;
}

} // namespace quorvane
