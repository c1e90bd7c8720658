/*
 * Turns argv into a CommandLine, or ends the process where the words cannot be used. The parser is
 * first told the program's own options and Qt's window options, then processes argv under a
 * short-lived QCoreApplication, and what was set is copied into the result. Checks run in a fixed
 * order, and the first that fails ends the run: the parser's own errors, a stray word, the MIDI
 * system's word, the preset file. The device name is carried on as plain text, since no MIDI
 * output is known here.
 */
#include "app/CommandLine.h"

#include "core/AppInfo.h"
#include "ui/QtText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

namespace quorvane {

namespace {

// The options QGuiApplication and QApplication take from the command line themselves; the
// parser must let them through. Those that take a value name it.
struct QtOption {
    const char* name;
    // Must match what Qt expects: with false for an option that has a value, the value would be
    // left over as a stray word and end the run.
    bool takesValue;
};
constexpr QtOption kQtWindowOptions[] = {
    {"platform", true},     {"platformpluginpath", true}, {"platformtheme", true},
    {"plugin", true},       {"qwindowgeometry", true},    {"qwindowicon", true},
    {"qwindowtitle", true}, {"reverse", false},           {"session", true},
    {"display", true},      {"geometry", true},           {"style", true},
    {"stylesheet", true},   {"widgetcount", false},       {"qmljsdebugger", true},
};

} // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    // Both setters are static and work before an application object exists. The parser takes the
    // --version text from them, and the messages below start with the name.
    QCoreApplication::setApplicationName(ToQString(AppName));
    QCoreApplication::setApplicationVersion(ToQString(AppVersion));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "MIDI foot controller: the fifteen combinations of four foot switches on a joystick "
        "each send the MIDI message assigned to them."));
    // Qt's window options are single-dash words.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // The parser answers this option and the next by itself inside process(), so neither is looked
    // at afterwards.
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listDevices(
        QStringLiteral("list-devices"),
        QStringLiteral("Print the MIDI system in use and why, its MIDI output devices with the "
                       "number the midi_device setting takes for each, and the joysticks, then "
                       "exit."));
    const QCommandLineOption minimized(
        QStringLiteral("minimized"),
        QStringLiteral("Start hidden in the notification area (minimised where there is none)."));
    const QCommandLineOption verbose(
        QStringLiteral("verbose"),
        QStringLiteral("Print on standard error what the program finds out about the MIDI "
                       "output, the pedalboard and its files (why a device failed to open, for "
                       "example)."));
    // The last argument, the value's name, is what makes the option take a value: "--midi-system
    // jack" and "--midi-system=jack" both give "jack". Options declared without one are plain
    // switches.
    const QCommandLineOption midiSystem(
        QStringLiteral("midi-system"),
        QStringLiteral("The MIDI system to send through: auto (JACK when a JACK server "
                       "answers at start-up, the ALSA sequencer otherwise), alsa or jack. Wins "
                       "over the setting midi_system; without either, auto."),
        QStringLiteral("system"));
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("The MIDI output device to open, by its name as --list-devices prints "
                       "it. Wins over the settings midi_device and midi_device_name; a name "
                       "that no device has is an error."),
        QStringLiteral("name"));
    parser.addOption(device);
    const QCommandLineOption headless(
        QStringLiteral("headless"),
        QStringLiteral("Play without a window, a tray icon or a display: the pedals to the MIDI "
                       "output with the same settings and preset. What the window would show in "
                       "a box goes to standard error. SIGTERM or SIGINT ends it, SIGHUP reads "
                       "the preset again. Never writes the settings or the preset."));
    const QCommandLineOption preset(
        QStringLiteral("preset"),
        QStringLiteral("Play this preset file instead of the one the settings name."),
        QStringLiteral("file"));
    parser.addOption(headless);
    parser.addOption(listDevices);
    parser.addOption(midiSystem);
    parser.addOption(minimized);
    parser.addOption(preset);
    parser.addOption(verbose);
    // Declaring Qt's options here keeps process() from ending on them as unknown. Their values are
    // not read: the application object made later takes them from argv itself.
    for (const QtOption& qt : kQtWindowOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name), QString());
        // For "-platform offscreen" the value name makes the parser consume "offscreen" with the
        // option; without it the word would count as positional and be refused below. "-reverse"
        // stays a switch.
        if (qt.takesValue)
            option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // For the program's name in the usage line; gone before the application object is made.
    QCoreApplication parsing(argc, argv);
    // Needs every option added before it. Help, version, an unknown option or a missing value end
    // the process in this call, so the code below sees options that parsed.
    parser.process(parsing);
    // A word that is no option (a preset's name, say) is refused, not passed over: the program
    // takes no file from its command line, and a user should not think it loaded one.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        // Fields 0 to 0 split at the line breaks, that is the first line of the help text: the
        // usage line without the list of options.
        const QString usage = parser.helpText().section(QLatin1Char('\n'), 0, 0);
        std::fprintf(stderr, "%s: Unexpected argument '%s'.\n%s\n",
                     qPrintable(QCoreApplication::applicationName()), qPrintable(extra.front()),
                     qPrintable(usage));
        std::exit(EXIT_FAILURE);
    }
    CommandLine options;
    options.listDevices = parser.isSet(listDevices);
    options.minimized = parser.isSet(minimized);
    options.verbose = parser.isSet(verbose);
    if (parser.isSet(midiSystem)) {
        // Where the option is given more than once, value() returns the last one.
        const QString word = parser.value(midiSystem);
        // An empty result here means the word names no system. It cannot be confused with an
        // option that was not given, because that case does not enter this block.
        options.midiSystem = MidiSystemNamed(word.toStdString());
        // Worded and ended as the parser ends on an unknown option.
        if (!options.midiSystem) {
            std::fprintf(stderr, "%s: Unknown MIDI system '%s': auto, alsa or jack.\n",
                         qPrintable(QCoreApplication::applicationName()), qPrintable(word));
            std::exit(EXIT_FAILURE);
        }
    }
    // "--device=" counts as set, so the field then holds an empty name and not nullopt.
    if (parser.isSet(device))
        options.device = parser.value(device).toStdString();
    options.headless = parser.isSet(headless);
    if (parser.isSet(preset)) {
        // A relative path is taken from the current directory. isFile() refuses a directory as
        // well as a missing name, and follows a symbolic link to its target.
        const QFileInfo file(parser.value(preset));
        // A name mistyped would play a preset of silent buttons, with nothing said.
        if (!file.isFile()) {
            std::fprintf(stderr, "%s: No preset file '%s'.\n",
                         qPrintable(QCoreApplication::applicationName()),
                         qPrintable(parser.value(preset)));
            std::exit(EXIT_FAILURE);
        }
        // Made absolute so that the path still names the same file if the working directory
        // changes later.
        options.presetPath = QStringToPath(file.absoluteFilePath());
    }
    return options;
}

} // namespace quorvane
