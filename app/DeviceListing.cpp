#include "app/DeviceListing.h"

#include "devices/MidiPort.h"

namespace quorvane {

namespace {

// "  %2d  " as printf would give it.
std::string Numbered(std::size_t number, const std::string& name) {
    std::string line = number < 10 ? "   " : "  ";
    return line + std::to_string(number) + "  " + name;
}

} // namespace

std::string DeviceListingText(const std::vector<std::string>& midiOutputs,
                              const std::vector<SdlJoystickBackend::Listed>& joysticks) {
    std::string text = "MIDI output devices (the number is the setting midi_device):\n";
    text += "  -1  Quorvane (a port of its own that other programs connect to)\n";
    for (std::size_t i = 0; i < midiOutputs.size(); ++i)
        text += Numbered(i, midiOutputs[i]) + "\n";

    text += "Joysticks (the pedalboard is joystick 0, with four buttons):\n";
    if (joysticks.empty())
        text += "  none\n";
    for (std::size_t i = 0; i < joysticks.size(); ++i) {
        const auto& j = joysticks[i];
        text += Numbered(i, j.name);
        if (j.buttons >= 0)
            text += " (" + std::to_string(j.buttons) + " buttons)";
        else
            text += " (cannot be opened)";
        text += i == 0 ? "  <- used as the pedalboard\n" : "\n";
    }
    return text;
}

int PrintDevices(std::FILE* out) {
    MidiPort midi;
    const std::string text =
        DeviceListingText(midi.ListDevices(), SdlJoystickBackend::ListJoysticks());
    std::fputs(text.c_str(), out);
    return std::fflush(out) == 0 ? 0 : 1;
}

} // namespace quorvane
