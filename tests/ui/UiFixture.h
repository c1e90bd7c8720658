#pragma once

#include "app/Program.h"
#include "devices/midi/MidiOutBackend.h"
#include "devices/midi/MidiPort.h"
#include "devices/pedals/JoystickBackend.h"
#include "devices/pedals/Pedalboard.h"
#include "storage/Settings.h"
#include "ui/MainWindow.h"
#include "ui/UserServices.h"

#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;

namespace quorvane {
class ListBox;
class MouseUpCheckBox;
} // namespace quorvane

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
    void SetTitle(const std::string& text) override { title = text; }
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool ConfirmOverwrite() override;
    std::optional<std::string> AskLoadPath(const std::string& currentPreset) override;
    std::optional<std::string> AskSavePath(const std::string& currentPreset) override;

    std::vector<std::string> Texts(const std::string& kind) const;

    std::vector<Asked> asked;
    std::string title = "Quorvane";
    std::deque<std::optional<std::string>> loadAnswers; // empty: cancel
    std::deque<std::optional<std::string>> saveAnswers; // empty: cancel
    std::deque<bool> overwriteAnswers;                  // empty: Yes
    // Runs while a box is "open", as the real box's own message loop would.
    std::function<void()> whileOpen;

private:
    void Record(const char* kind, const std::string& text);
};

// A MIDI output service that records what the port did with it. It routes at once: each route
// is recorded as "open N", N the destination's place among the ports there (-1 the own port,
// "none" when there was nothing to route to). The pedal thread sends through it while the GUI
// thread routes: what both touch is kept under a lock.
class FakeMidiOut : public MidiOutBackend {
public:
    std::vector<std::string> Destinations() override;
    void Route(PickDestination pick, RouteDone done) override;
    bool Send(std::span<const std::uint8_t> message, MessageTime when, MessageRole role) override;
    bool Serving() const override;
    void Release() override;

    // What was sent, and for each message the device open then.
    std::vector<std::vector<std::uint8_t>> Sent() const;
    std::vector<std::optional<int>> SentTo() const;

    std::vector<std::string> names{"Synth A", "Synth B"};
    // Destinations past the names that open all the same: ports that came after the listing.
    int unlisted = 0;
    bool refuseOpens = false;
    std::vector<std::string> calls; // "list", "open 1", "release"
    // When set, the calls that give something back go here too, "midi: " before each.
    std::vector<std::string>* journal = nullptr;

private:
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> sent_;
    std::vector<std::optional<int>> sentTo_;
    std::optional<int> openDevice_;
};

// A joystick service in one of the situations the start-up tells apart, with pedals a test can
// press. The pedal thread samples it while the test sets it.
class FakeJoystick : public JoystickBackend {
public:
    std::uint32_t DriverCount() override { return driverCount; }
    ProbeResult ProbeJoystick(std::uint32_t id) override;
    bool ReadCaps(std::uint32_t id, JoystickCaps& caps) override;
    std::optional<std::uint32_t> SampleButtons(std::uint32_t id) override;
    // Sampled: no event device.
    std::optional<std::string> EventDevicePath(std::uint32_t) override { return std::nullopt; }
    std::optional<JoystickIdentity> Identity(std::uint32_t) override {
        return JoystickIdentity{"fake", "Fake pedalboard"};
    }
    bool Reopen(std::uint32_t id, const JoystickIdentity& identity) override;
    void Release(std::uint32_t id) override;
    void ReleaseDriver() override;

    // "probe", "reopen", "release", "release driver"
    std::vector<std::string> Calls() const;

    std::atomic<std::uint32_t> driverCount{1};
    ProbeResult probe = ProbeResult::Found;
    std::optional<JoystickCaps> caps = JoystickCaps{4};
    std::atomic<std::uint32_t> pedals{0}; // bits 0-3: pedals held
    // When set, the calls that give something back go here too, "joystick: " before each.
    std::vector<std::string>* journal = nullptr;
    std::atomic<bool> open{false};
    std::atomic<bool> unplugged{false}; // reads fail; and it is not found again until plugged back
    std::atomic<int> samples{0};        // samples the capture took

private:
    void Record(const std::string& call, bool journaled);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

// The main window's controls, found by their names.
struct MainWindowControls {
    explicit MainWindowControls(QWidget& window);

    ListBox* slotList;
    ListBox* kindList;
    ListBox* channelList;
    ListBox* data1List;
    ListBox* data2List;
    MouseUpCheckBox* activeBox;
    QPushButton* testButton;
    QComboBox* deviceBox;
    QGroupBox* indicator;
    std::array<QRadioButton*, kAssignmentCount> indicatorItems;
    QPushButton* loadButton;
    QPushButton* saveButton;
    QPushButton* aboutButton;
    QLabel* slotListCaption;
    QLabel* editorCaption;
    QLabel* activeCaption;
    QLabel* kindCaption;
    QLabel* channelCaption;
    QLabel* data1Caption;
    QLabel* data2Caption;
};

// The program with recorded boxes, fake devices and its settings in a temporary directory.
struct ProgramRig {
    ProgramRig();
    ~ProgramRig();

    SettingsLocation Where() const;
    QString PathOf(const QString& name) const;
    // Makes the program, runs the start-up and shows the window, as the program entry does.
    MainWindow& Start(const Program::TrayFactory& makeTray = {}, bool minimized = false);
    // Runs the shut-down and ends the program.
    void Stop();

    QTemporaryDir dir;
    RecordingServices services;
    FakeMidiOut* midiOut;   // owned by midi
    FakeJoystick* joystick; // owned by pedals
    std::unique_ptr<MidiPort> midi;
    std::unique_ptr<Pedalboard> pedals;
    ProgramState state;
    FileOps files = SystemFileOps();
    std::vector<QUrl> openedLinks;
    // Where the settings are kept, when not in the temporary directory.
    std::optional<SettingsLocation> settingsAt;
    std::unique_ptr<Program> program;

    // Puts the pedals in this state (bits 0-3) and waits until the pedal thread has taken two
    // more samples, and the window has its news.
    void HoldPedals(std::uint32_t state);
};

// Runs action on the next popup menu, from inside its own loop.
void WhenMenuOpens(std::function<void(QMenu*)> action);
// The menu's item of this text; a test without it ends there.
QAction* ItemNamed(QMenu* menu, std::string_view text);
void Click(QMenu* menu, QAction* item);
// A right click on the row, as the window system delivers it: the press, which selects the row,
// and the request for a menu at that place.
void RightClickRow(ListBox* list, int row);

// Runs action on the next modal box or dialog, from inside its own message loop. A box that
// the action left open is closed after a while, so the test goes on to report it; the flag
// returned tells whether that was needed.
std::shared_ptr<bool> WhenModalOpens(std::function<void(QWidget*)> action);

void WriteFile(const QString& path, const QByteArray& text);
QByteArray ReadFile(const QString& path);
std::string Local(const QString& path);

} // namespace quorvane::test
