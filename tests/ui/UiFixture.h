#pragma once

#include "devices/JoystickBackend.h"
#include "devices/MidiOutBackend.h"
#include "devices/MidiPort.h"
#include "devices/Pedalboard.h"
#include "storage/Settings.h"
#include "ui/UserServices.h"
#include "ui/mainwindow.h"

#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

// One box or dialog the program asked for, with the application title at that moment.
struct Asked {
    std::string kind; // "message", "error", "question", "load", "save"
    std::string text;
    std::string title;
    bool operator==(const Asked&) const = default;
};

// Stands in for the desktop's boxes: records every request and gives canned answers.
class RecordingServices : public UserServices {
public:
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool ConfirmOverwrite() override;
    std::optional<std::string> AskLoadPath(const std::string& currentPreset) override;
    std::optional<std::string> AskSavePath(const std::string& currentPreset) override;

    std::vector<std::string> Texts(const std::string& kind) const;

    std::vector<Asked> asked;
    std::deque<std::optional<std::string>> loadAnswers; // empty: cancel
    std::deque<std::optional<std::string>> saveAnswers; // empty: cancel
    std::deque<bool> overwriteAnswers;                  // empty: Yes
    // Runs while a box is "open", as the real box's own message loop would.
    std::function<void()> whileOpen;

private:
    void Record(const char* kind, const std::string& text);
};

// A MIDI output service that records what the port did with it.
class FakeMidiOut : public MidiOutBackend {
public:
    std::vector<std::string> PortNames() override;
    bool Open(int index) override;
    void Send(std::span<const std::uint8_t> message) override;
    void Close() override;
    bool Alive() const override { return true; }

    std::vector<std::string> names{"Synth A", "Synth B"};
    bool refuseOpens = false;
    std::vector<std::string> calls; // "list", "open 1", "close"
    std::vector<std::vector<std::uint8_t>> sent;
};

// A joystick service in one of the situations the start-up tells apart, with pedals a test can
// press.
class FakeJoystick : public JoystickBackend {
public:
    std::uint32_t DriverCount() override { return driverCount; }
    JoyProbeResult ProbeJoystick(std::uint32_t id) override;
    bool ReadCaps(std::uint32_t id, JoyCapsRecord& caps) override;
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override;
    void Release(std::uint32_t id) override;

    std::uint32_t driverCount = 1;
    JoyProbeResult probe = jpNoError;
    std::optional<JoyCapsRecord> caps = JoyCapsRecord{4, 10, 1000};
    std::uint32_t pedals = 0;       // bits 0-3: pedals held
    std::vector<std::string> calls; // "probe", "release"
    bool open = false;
};

// A main window with recorded boxes, fake devices and its settings in a temporary directory.
struct FormRig {
    FormRig();
    ~FormRig();

    SettingsLocation Where() const;
    QString PathOf(const QString& name) const;
    // Creates the window (running the start-up) and shows it, as the program entry does.
    TForm1& Start(const TrayFactory& makeTray = {});
    // Destroys the window (running the shut-down).
    void Stop();

    QTemporaryDir dir;
    RecordingServices services;
    FakeMidiOut* midiOut;   // owned by midi
    FakeJoystick* joystick; // owned by pedals
    std::unique_ptr<MidiPort> midi;
    std::unique_ptr<Pedalboard> pedals;
    std::unique_ptr<TForm1> form;
};

// The process-wide state of core and storage back to program start.
void ResetProcessState();

// Runs action on the next modal box or dialog, from inside its own message loop. A box that
// the action left open is closed after a while, so the test goes on to report it; the flag
// returned tells whether that was needed.
std::shared_ptr<bool> WhenModalOpens(std::function<void(QWidget*)> action);

void WriteFile(const QString& path, const QByteArray& text);
QByteArray ReadFile(const QString& path);
std::string Local(const QString& path);

} // namespace quorvane::test
