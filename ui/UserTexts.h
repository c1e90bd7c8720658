#pragma once

#include "devices/pedals/Pedalboard.h"
#include "storage/IniWriteError.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// What start-up tells the user about the pedalboard.
std::string PedalboardProblemText(PedalboardProblem problem);

// "Midi device N failed to open".
std::string MidiOpenFailedText(int device);

// "Unable to write to PATH": a save that failed, whatever its cause.
std::string WriteFailedText(const IniWriteError& error);

// The text of a failure as the error box shows it: a full stop is added when the last
// character sorts after ".".
std::string ErrorBoxText(std::string_view what);

// The start-up's error when the desktop refuses the tray icon (TrayIconRefused).
std::string TrayIconRefusedText();

// The tray icon's tooltip while the pedalboard is unplugged, one short line.
std::string PedalboardLostToolTip();

// On stderr, where no platform of Qt's can open the window (Application::DesktopSessionGiven).
std::string NoDesktopSessionText();

// On stderr, where a display is named but Qt cannot open it (a display server that does not
// answer, a Wayland socket that is not there, a platform plugin that is not installed). `given`
// names the variables that chose it, as "DISPLAY=:77".
std::string DisplayUnreachableText(std::string_view given);

// "Gameport polling period: N ms" for the About box.
std::string PollingPeriodText(std::int32_t periodMs);

} // namespace quorvane
