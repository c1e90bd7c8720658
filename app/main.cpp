// The program entry: makes the parts that live for the whole run, hands them to the program,
// and runs the start-up, the event loop and the shut-down in that order.

#include "app/CommandLine.h"
#include "app/DeviceListing.h"
#include "app/FileLog.h"
#include "app/HeadlessProgram.h"
#include "app/MidiOutputs.h"
#include "app/MidiSystemRequest.h"
#include "app/Program.h"
#include "app/StderrServices.h"
#include "devices/midi/MidiPort.h"
#include "devices/pedals/Pedalboard.h"
#include "storage/Settings.h"
#include "ui/Application.h"
#include "ui/DesktopServices.h"
#include "ui/QtText.h"
#include "ui/TrayIcon.h"
#include "ui/UserTexts.h"

#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>

namespace {

// Needs the application object, for the executable's directory.
quorvane::SettingsLocation SettingsAt(const quorvane::FileOps& files) {
    return quorvane::ResolveSettingsLocation(
        quorvane::QStringToPath(QCoreApplication::applicationDirPath()) + "/",
        quorvane::UserConfigDir(), files);
}

// A MIDI service left inside its library (a JACK server that stopped answering) could run into
// the exit's destructors (the logging categories, libjack's own) when it answers at last: they
// are skipped.
int EndOfRun(bool midiLeftBehind) {
    if (midiLeftBehind) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}

// --headless: Qt's core alone, no platform plugin, no widget; the same parts as the window's run
// in the same order, what would be a box one line on stderr.
int RunHeadless(int argc, char** argv, const quorvane::CommandLine& options) {
    const QCoreApplication app(argc, argv);
    quorvane::StderrServices services;
    bool midiLeftBehind = false;
    quorvane::RunReportingErrors(services, [&] {
        const quorvane::FileOps files = quorvane::LoggedSystemFileOps();
        const quorvane::SettingsLocation settings = SettingsAt(files);
        quorvane::MidiPort midi(quorvane::MakeMidiOutput(
            quorvane::RequestedMidiSystem(options.midiSystem, settings, files).system));
        // SDL's start comes before the program's first thread, the JACK join's (a fork of
        // libdbus's meanwhile could wait for good; see the window's run below).
        quorvane::Pedalboard pedals;
        midi.JoinServiceEarly();
        quorvane::ProgramState state;
        quorvane::HeadlessProgram program({
            .services = services,
            .midi = midi,
            .pedals = pedals,
            .state = state,
            .settings = settings,
            .files = files,
            .presetPath = options.presetPath,
        });
        quorvane::RunReportingErrors(services, [&] { program.StartUp(); });
        QCoreApplication::exec();
        quorvane::RunReportingErrors(services, [&] { program.ShutDown(); });
        midiLeftBehind = midi.ServiceLeftBehind();
    });
    return EndOfRun(midiLeftBehind);
}

} // namespace

int main(int argc, char** argv) {
    // Without options nothing is parsed, so a plain start costs nothing more.
    const quorvane::CommandLine options =
        argc > 1 ? quorvane::ParseCommandLine(argc, argv) : quorvane::CommandLine{};
    // Before anything logs; QT_LOGGING_RULES still has the last word. On stderr even where it
    // is no terminal, where Qt would send it to the system's journal instead.
    if (options.verbose) {
        QLoggingCategory::setFilterRules(QStringLiteral("quorvane.*=true"));
        qputenv("QT_FORCE_STDERR_LOGGING", "1");
    }
    if (options.listDevices) {
        // For the executable's directory, where the settings may be.
        const QCoreApplication listing(argc, argv);
        const quorvane::FileOps files = quorvane::LoggedSystemFileOps();
        return quorvane::PrintDevices(
            stdout, quorvane::RequestedMidiSystem(options.midiSystem, SettingsAt(files), files));
    }
    if (options.headless)
        return RunHeadless(argc, argv, options);
    if (!quorvane::Application::DesktopSessionGiven()) {
        std::fprintf(stderr, "%s\n", quorvane::NoDesktopSessionText().c_str());
        return 1;
    }

    Q_INIT_RESOURCE(quorvane);
    quorvane::DesktopServices services;
    quorvane::Application app(argc, argv, services);
    app.setDesktopFileName(QStringLiteral("quorvane"));
    // The window's close ends the program, not the last hidden window (the About box, with the
    // main window minimised to the tray).
    app.setQuitOnLastWindowClosed(false);

    // The MIDI service was left a call into its library that did not return in time (a JACK
    // server that stopped answering): the process ends without waiting for it.
    bool midiLeftBehind = false;
    quorvane::RunReportingErrors(services, [&] {
        const quorvane::FileOps files = quorvane::LoggedSystemFileOps();
        const quorvane::SettingsLocation settings = SettingsAt(files);
        // The devices and the state outlive the program's windows, whose shut-down still uses
        // them. The MIDI system is settled before the port joins one: a forced ALSA never
        // touches JACK.
        quorvane::MidiPort midi(quorvane::MakeMidiOutput(
            quorvane::RequestedMidiSystem(options.midiSystem, settings, files).system));
        // Where no session bus is given, libdbus forks to start one, at SDL's joystick start (in
        // the pedalboard's making) and at Qt's first use of the bus. A child forked while another
        // thread holds a lock (the allocator's, a library's) can wait for it forever, and the
        // program for the child: both come before the program's first thread, the JACK join's.
        quorvane::Pedalboard pedals;
        app.ConnectSessionBus();
        // On JACK the join takes about as long as the window's construction, which it overlaps.
        midi.JoinServiceEarly();
        quorvane::ProgramState state;
        quorvane::Program program({
            .services = services,
            .midi = midi,
            .pedals = pedals,
            .state = state,
            .settings = settings,
            .files = files,
            .makeTray = [](QWidget* window) { return new quorvane::TrayIcon(window); },
            .openLink = &quorvane::AboutBox::OpenWithDesktop,
            .presetPath = options.presetPath,
        });
        quorvane::MainWindow& window = program.Window();

        quorvane::RunReportingErrors(services, [&] { program.StartUp(); });
        // The start-up's boxes are parentless; from here on boxes are modal over the window.
        services.SetParentWindow(&window);
        // Ended from outside during the start-up: straight on to the shut-down.
        if (!app.QuitRequested()) {
            app.SetMainWindow(&window);
            program.ShowWindow(options.minimized);
            app.exec();
        }
        quorvane::RunReportingErrors(services, [&] { program.ShutDown(); });
        midiLeftBehind = midi.ServiceLeftBehind();
    });
    return EndOfRun(midiLeftBehind);
}
