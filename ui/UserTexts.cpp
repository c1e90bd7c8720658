/*
 * Builds the wording of the program's errors, tooltip and polling period as plain strings, leaving
 * their display to the callers. ErrorBoxText finishes a failure's text for the error box.
 */
#include "ui/UserTexts.h"

namespace quorvane {

std::string PedalboardProblemText(PedalboardProblem problem) {
    switch (problem) {
    case PedalboardProblem::NoDriver:
        return "No joystick drivers found. See readme.txt for proper setup of drivers";
    case PedalboardProblem::DetectionError:
        return "Error during detecting of joystick";
    case PedalboardProblem::NotConnected:
        return "Pedalboard isn't connected. See readme.txt for details";
    case PedalboardProblem::NotFourButtons:
        return "4-button joystick driver required. See readme.txt for details";
    }
    // Reached only by a value that none of the cases names; the text is then empty.
    return {};
}

std::string MidiOpenFailedText(int device) {
    return "Midi device " + std::to_string(device) + " failed to open";
}

std::string TrayIconRefusedText() {
    return "Cannot Create System Shell Notification Icon";
}

std::string WriteFailedText(const IniWriteError& error) {
    return "Unable to write to " + error.Path();
}

std::string ErrorBoxText(std::string_view what) {
    std::string text{what};
    // Compares character codes: a text ending in "n" (110) gets a stop, since "." is 46, while one
    // ending in "." or ")" (41) stays as it is. The cast keeps bytes from 128 up, as in UTF-8
    // letters, from counting as negative where char is signed.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

namespace {
// Starts with a space because it is appended straight after a finished sentence.
constexpr const char* kHeadlessHint = " Start it with --headless to play without a window.";
} // namespace

std::string NoDesktopSessionText() {
    return std::string("Quorvane needs a desktop session: none of DISPLAY, WAYLAND_DISPLAY and "
                       "QT_QPA_PLATFORM is set, and XDG_SESSION_TYPE is not wayland.") +
           kHeadlessHint;
}

std::string DisplayUnreachableText(std::string_view given) {
    return "Quorvane cannot open its window: Qt could not open the display that " +
           std::string(given) + " names." + kHeadlessHint;
}

std::string PedalboardLostToolTip() {
    return "Quorvane: the pedalboard isn't connected";
}

std::string PollingPeriodText(std::int32_t periodMs) {
    return "Gameport polling period: " + std::to_string(periodMs) + " ms";
}

} // namespace quorvane
