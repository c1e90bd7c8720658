/*
 * Builds the device listing and checks a device name against the outputs it shows. The chooser's
 * choice is put into words by MidiSystemText and NoAnswerText, the graph's period by PeriodText,
 * and DeviceListingText joins these with the outputs and joysticks into one string. PrintDevices
 * gathers the data and writes that string; DeviceNameListed writes the same listing below its
 * error line when the name is not found. An empty string from NoAnswerText or PeriodText means
 * there is nothing to tell, and the callers test for it.
 */
#include "app/DeviceListing.h"

#include "app/MidiOutputs.h"
#include "core/AppInfo.h"
#include "core/CountText.h"
#include "core/OutputChoice.h"
#include "devices/midi/MidiPort.h"

#include <cstdlib>

namespace quorvane {

namespace {

// How long the listing waits for the graph to run at the period asked for.
constexpr std::chrono::milliseconds kListingPeriodWait{1000};

// "  %2d  " as printf would give it.
std::string Numbered(std::size_t number, const std::string& name) {
    // Pads to two digits: 7 gives "   7  name" and 12 gives "  12  name", so the names line up up
    // to number 99.
    std::string line = number < 10 ? "   " : "  ";
    return line + std::to_string(number) + "  " + name;
}

} // namespace

// The bracket holds up to two parts: who asked for the system, then what was found. With auto from
// the command line and a server that answers, it reads "JACK (--midi-system auto: a JACK server
// answered)"; with nothing asked, the first part and its colon drop out.
std::string MidiSystemText(const MidiSystemRequest& request, const MidiOutChooser::Choice& choice) {
    using Reason = MidiOutChooser::Reason;
    using Source = MidiSystemRequest::Source;
    const bool jack = choice.system == MidiSystem::Jack;
    const std::string asked(MidiSystemWord(request.system));
    std::string why;
    // The command line and the settings are quoted as they asked. A settings word that names no
    // system is quoted too, with the fall back to auto; otherwise `why` stays empty.
    if (request.source == Source::CommandLine)
        why = "--midi-system " + asked;
    else if (request.source == Source::Settings)
        why = "midi_system=" + asked + " in " + request.settingsFile;
    else if (!request.unknownSetting.empty())
        why = "midi_system=" + request.unknownSetting + " in " + request.settingsFile +
              " names no system, so auto";
    const char* found = "";
    switch (choice.reason) {
    // A system asked for outright has its reason in `why` already, so a failure is appended there
    // and `found` is left unset.
    case Reason::Asked:
        if (!choice.answered)
            why += jack ? "; no JACK server answered" : "; it cannot be opened";
        break;
    case Reason::JackAnswered:
        found = "a JACK server answered";
        break;
    case Reason::NoJackServer:
        found = "no JACK server answered";
        break;
    case Reason::Neither:
        found = "no JACK server answered, and the ALSA sequencer cannot be opened";
        break;
    }
    if (*found != '\0')
        why += (why.empty() ? "" : ": ") + std::string(found);
    return std::string(jack ? "JACK" : "ALSA sequencer") + " (" + why + ")";
}

std::string NoAnswerText(const MidiOutChooser::Choice& choice) {
    if (choice.answered)
        return {};
    // Tested first, so the JACK wordings below are reached for the other systems alone.
    if (choice.system == MidiSystem::Alsa)
        return "the ALSA sequencer cannot be opened";
    return choice.reason == MidiOutChooser::Reason::Neither
               ? "no JACK server answers, and the ALSA sequencer cannot be opened"
               : "no JACK server answers";
}

// The ending depends on what was asked: 0 means no request, an equal number means it was met, and
// another number that the graph runs at something else. With 128 asked and 256 running, the text
// goes on "; asked for 128".
std::string PeriodText(const std::optional<JackPeriod>& period) {
    if (!period)
        return {};
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", period->Ms());
    std::string text = "JACK period: " + std::to_string(period->frames) + " frames (" + ms +
                       " ms at " + std::to_string(period->rate) + " Hz)";
    if (period->asked == 0)
        return text + "; nothing asked (" + period->why + ")";
    if (period->asked == period->frames)
        return text + ", as asked (" + period->why + ")";
    return text + "; asked for " + std::to_string(period->asked) + " (" + period->why +
           "), which the graph does not run at: the server's bounds, or a JACK client that joined "
           "before holds it";
}

std::string DeviceListingText(const std::string& midiSystem, const std::string& noAnswer,
                              const std::vector<std::string>& midiOutputs,
                              const std::vector<SdlJoystickBackend::Listed>& joysticks,
                              const std::string& period) {
    std::string text = "MIDI system: " + midiSystem + "\n";
    text += "MIDI output devices (the number is the setting midi_device):\n";
    // The port of its own is the system's too: without the system there is none to connect to
    // (a JACK server that answers by the time of the listing has both).
    if (OwnPortListed(noAnswer, midiOutputs))
        text += "  -1  Quorvane (a port of its own that other programs connect to)\n";
    else
        text += "  none, and no port \"Quorvane\" (-1) either: " + noAnswer + "\n";
    // The number shown is the index in midiOutputs and is what a user writes into midi_device, so
    // the list must come in the port's own order, neither sorted nor filtered.
    for (std::size_t i = 0; i < midiOutputs.size(); ++i)
        text += Numbered(i, midiOutputs[i]) + "\n";
    if (!period.empty())
        text += period + "\n";

    text += "Joysticks (the pedalboard is joystick 0, with four buttons):\n";
    if (joysticks.empty())
        text += "  none\n";
    for (std::size_t i = 0; i < joysticks.size(); ++i) {
        const auto& j = joysticks[i];
        text += Numbered(i, j.name);
        // A negative count marks a joystick that could not be opened. The test has to come before
        // the cast, which would turn -1 into a huge unsigned number.
        if (j.buttons >= 0)
            text +=
                " (" + CountText(static_cast<std::uint64_t>(j.buttons), "button", "buttons") + ")";
        else
            text += " (cannot be opened)";
        text += i == 0 ? "  <- used as the pedalboard\n" : "\n";
    }
    return text;
}

bool OwnPortListed(const std::string& noAnswer, const std::vector<std::string>& midiOutputs) {
    return noAnswer.empty() || !midiOutputs.empty();
}

// Asks ChooseOutput how many outputs carry the name; one match or several pass alike. The
// joysticks are listed on the failing path alone, for the listing printed there.
bool DeviceNameListed(std::FILE* err, const std::string& name, const MidiSystemRequest& request,
                      MidiOutChooser& output, const std::vector<std::string>& midiOutputs) {
    const MidiOutChooser::Choice& choice = output.Choose();
    const std::string noAnswer = NoAnswerText(choice);
    // Without a value the port of its own is no candidate, so its name is refused exactly where
    // the listing does not offer it.
    const std::optional<std::string_view> ownPort =
        OwnPortListed(noAnswer, midiOutputs) ? std::optional<std::string_view>(kOwnPortName)
                                             : std::nullopt;
    if (ChooseOutput({0, std::nullopt, name}, midiOutputs, ownPort).named > 0)
        return true;
    const std::string text = std::string(AppName) + ": No MIDI output device is named '" + name +
                             "'.\n" +
                             DeviceListingText(MidiSystemText(request, choice), noAnswer,
                                               midiOutputs, SdlJoystickBackend::ListJoysticks());
    std::fputs(text.c_str(), err);
    std::fflush(err);
    return false;
}

bool StartDeviceListed(const std::optional<std::string>& device, const MidiSystemRequest& request,
                       MidiOutChooser& output, MidiPort& midi) {
    // The order of the test matters: without a device name the outputs are not even listed.
    if (!device || DeviceNameListed(stderr, *device, request, output, midi.ListDevices()))
        return true;
    midi.ReleaseService();
    return false;
}

int PrintDevices(std::FILE* out, const MidiSystemRequest& midiSystem, JackPeriodNeed need) {
    // SDL's joystick start may fork (libdbus starting a session bus where none is given), so it
    // comes before the JACK client and its threads, as in main().
    const std::vector<SdlJoystickBackend::Listed> joysticks = SdlJoystickBackend::ListJoysticks();
    auto chooser = MakeMidiOutput(midiSystem.system, std::move(need));
    // Taken before the pointer is moved into the port. The move hands over ownership but leaves
    // the object where it is, so the reference holds while the port keeps it.
    MidiOutChooser& output = *chooser;
    MidiPort midi(std::move(chooser));
    const std::vector<std::string> outputs = midi.ListDevices();
    const MidiOutChooser::Choice& choice = output.Choose();
    // The graph takes a need a few cycles after the join.
    const std::string text =
        DeviceListingText(MidiSystemText(midiSystem, choice), NoAnswerText(choice), outputs,
                          joysticks, PeriodText(output.Period(kListingPeriodWait)));
    std::fputs(text.c_str(), out);
    // A write error may show up only when the buffer is flushed, on a full disk for example, and
    // gives exit code 1. The flush must also come before _Exit below, which need not write out
    // buffered text.
    const int code = std::fflush(out) == 0 ? 0 : 1;
    midi.ReleaseService();
    // A JACK server that never answered the join still holds libjack's call on the output's
    // worker: the process ends without waiting for it, and without the exit's destructors, which
    // that thread could still run into.
    if (midi.ServiceLeftBehind())
        std::_Exit(code);
    return code;
}

} // namespace quorvane
