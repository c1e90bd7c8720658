// The run with the window, in a library of its own that the executable loads only for it, so
// that a run without a window (--headless) maps none of the window's libraries: makes the parts
// that live for the whole run, hands them to the program, and runs the start-up, the event loop
// and the shut-down in that order.

#include "app/WindowRun.h"

#include "app/CommandLine.h"
#include "app/DeviceListing.h"
#include "app/FileLog.h"
#include "app/JackPeriodRequest.h"
#include "app/MidiOutputs.h"
#include "app/MidiSystemRequest.h"
#include "app/Program.h"
#include "app/RunParts.h"
#include "devices/midi/MidiPort.h"
#include "devices/pedals/Pedalboard.h"
#include "storage/Settings.h"
#include "ui/Application.h"
#include "ui/DesktopServices.h"
#include "ui/TrayIcon.h"
#include "ui/UserTexts.h"

#include <cstdio>
#include <memory>

// Of C++ linkage and outside any namespace, for what Q_INIT_RESOURCE declares inside it.
static int RunWindow(int argc, char** argv, const quorvane::CommandLine& options,
                     const std::shared_ptr<quorvane::PipeWireEnvironment>& pipeWire) {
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
    int exitCode = 0;
    quorvane::RunReportingErrors(services, [&] {
        const quorvane::FileOps files = quorvane::LoggedSystemFileOps();
        const quorvane::SettingsLocation settings = quorvane::SettingsOfThisRun(files);
        // The devices and the state outlive the program's windows, whose shut-down still uses
        // them. The MIDI system is settled before the port joins one: a forced ALSA never
        // touches JACK.
        const quorvane::MidiSystemRequest midiSystem =
            quorvane::RequestedMidiSystem(options.midiSystem, settings, files);
        std::unique_ptr<quorvane::MidiOutChooser> output = quorvane::MakeMidiOutput(
            midiSystem.system, quorvane::RequestedJackPeriod(settings, files, pipeWire));
        quorvane::MidiOutChooser& chooser = *output;
        quorvane::MidiPort midi(std::move(output));
        // Where no session bus is given, libdbus forks to start one, at SDL's joystick start (in
        // the pedalboard's making) and at Qt's first use of the bus. A child forked while another
        // thread holds a lock (the allocator's, a library's) can wait for it forever, and the
        // program for the child: both come before the program's first thread, the JACK join's.
        quorvane::Pedalboard pedals;
        app.ConnectSessionBus();
        // On JACK the join takes about as long as the window's construction, which it overlaps.
        midi.JoinServiceEarly();
        if (!quorvane::StartDeviceListed(options.device, midiSystem, chooser, midi)) {
            midiLeftBehind = midi.ServiceLeftBehind();
            exitCode = 1;
            return;
        }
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
            .deviceName = options.device,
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
    return quorvane::EndOfRun(midiLeftBehind, exitCode);
}

extern "C" int QuorvaneRunWindow(int argc, char** argv, const quorvane::CommandLine& options,
                                 const std::shared_ptr<quorvane::PipeWireEnvironment>& pipeWire) {
    return RunWindow(argc, argv, options, pipeWire);
}
