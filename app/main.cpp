// The program entry: reads the command line, then lists the devices, runs without a window
// (--headless: the parts that live for the whole run made here and handed to HeadlessProgram)
// or hands the run to the window's library (app/WindowRun.cpp), which the executable loads only
// then, so that a run without a window maps none of the window's libraries.

#include "app/CommandLine.h"
#include "app/DeviceListing.h"
#include "app/FileLog.h"
#include "app/HeadlessProgram.h"
#include "app/JackPeriodRequest.h"
#include "app/MidiOutputs.h"
#include "app/MidiSystemRequest.h"
#include "app/RunParts.h"
#include "app/StderrServices.h"
#include "app/WindowRun.h"
#include "devices/midi/MidiPort.h"
#include "devices/pedals/Pedalboard.h"
#include "storage/Settings.h"
#include "ui/UserServices.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// --headless: Qt's core alone, no platform plugin, no widget; the same parts as the window's run
// in the same order, what would be a box one line on stderr.
int RunHeadless(int argc, char** argv, const quorvane::CommandLine& options,
                const std::shared_ptr<quorvane::PipeWireEnvironment>& pipeWire) {
    const QCoreApplication app(argc, argv);
    quorvane::StderrServices services;
    bool midiLeftBehind = false;
    int exitCode = 0;
    quorvane::RunReportingErrors(services, [&] {
        const quorvane::FileOps files = quorvane::LoggedSystemFileOps();
        const quorvane::SettingsLocation settings = quorvane::SettingsOfThisRun(files);
        const quorvane::MidiSystemRequest midiSystem =
            quorvane::RequestedMidiSystem(options.midiSystem, settings, files);
        std::unique_ptr<quorvane::MidiOutChooser> output = quorvane::MakeMidiOutput(
            midiSystem.system, quorvane::RequestedJackPeriod(settings, files, pipeWire));
        quorvane::MidiOutChooser& chooser = *output;
        quorvane::MidiPort midi(std::move(output));
        // SDL's start comes before the program's first thread, the JACK join's (a fork of
        // libdbus's meanwhile could wait for good; app/WindowRun.cpp says why).
        quorvane::Pedalboard pedals;
        midi.JoinServiceEarly();
        if (!quorvane::StartDeviceListed(options.device, midiSystem, chooser, midi)) {
            midiLeftBehind = midi.ServiceLeftBehind();
            exitCode = 1;
            return;
        }
        quorvane::ProgramState state;
        quorvane::HeadlessProgram program({
            .services = services,
            .midi = midi,
            .pedals = pedals,
            .state = state,
            .settings = settings,
            .files = files,
            .presetPath = options.presetPath,
            .deviceName = options.device,
        });
        quorvane::RunReportingErrors(services, [&] { program.StartUp(); });
        QCoreApplication::exec();
        quorvane::RunReportingErrors(services, [&] { program.ShutDown(); });
        midiLeftBehind = midi.ServiceLeftBehind();
    });
    return quorvane::EndOfRun(midiLeftBehind, exitCode);
}

// The window's run, from its library: beside the executable (the build tree, or a copy kept in
// a folder of its own), else below the install prefix the executable is in
// (QUORVANE_WINDOW_LIBRARY). Only places relative to the executable: a path the build knew could
// name a directory that anyone may write on the machine that runs it.
int RunWindow(int argc, char** argv, const quorvane::CommandLine& options,
              const std::shared_ptr<quorvane::PipeWireEnvironment>& pipeWire) {
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path installed(QUORVANE_WINDOW_LIBRARY);
    const std::string places[] = {program.parent_path() / installed.filename(),
                                  program.parent_path().parent_path() / installed};
    std::string tried;
    void* library = nullptr;
    for (const std::string& path : places) {
        // Global: a library preloaded to watch the program (bench/phase_clock.cpp) finds the
        // window's libraries' functions with RTLD_NEXT.
        library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (library != nullptr)
            break;
        tried += std::string("\n  ") + dlerror();
    }
    const auto entry =
        library == nullptr
            ? nullptr
            : reinterpret_cast<QuorvaneWindowEntry>(dlsym(library, QUORVANE_WINDOW_ENTRY));
    if (entry == nullptr) {
        std::fprintf(stderr, "Quorvane cannot load its window's library:%s\n", tried.c_str());
        return 1;
    }
    return entry(argc, argv, options, pipeWire);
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
    // The environment's one change of the run, while the process has its only thread: the JACK
    // output states its period on PipeWire through it (PipeWireEnvironment says why here).
    const std::shared_ptr<quorvane::PipeWireEnvironment> pipeWire =
        quorvane::PipeWireEnvironment::Install();
    if (options.listDevices) {
        // For the executable's directory, where the settings may be.
        const QCoreApplication listing(argc, argv);
        const quorvane::FileOps files = quorvane::LoggedSystemFileOps();
        const quorvane::SettingsLocation settings = quorvane::SettingsOfThisRun(files);
        return quorvane::PrintDevices(
            stdout, quorvane::RequestedMidiSystem(options.midiSystem, settings, files),
            quorvane::RequestedJackPeriod(settings, files, pipeWire));
    }
    if (options.headless)
        return RunHeadless(argc, argv, options, pipeWire);
    return RunWindow(argc, argv, options, pipeWire);
}
