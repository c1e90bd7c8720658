#include "UiFixture.h"

#include "core/AppInfo.h"
#include "core/ButtonMap.h"
#include "core/MessageService.h"
#include "core/MidiMessage.h"
#include "core/PedalEvents.h"
#include "storage/Preset.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace quorvane::test {

void RecordingServices::Record(const char* kind, const std::string& text) {
    asked.push_back({kind, text, ApplicationTitle});
    if (whileOpen)
        whileOpen();
}

void RecordingServices::ShowMessage(const std::string& text) {
    Record("message", text);
}

void RecordingServices::ShowError(const std::string& text) {
    Record("error", text);
}

bool RecordingServices::ConfirmOverwrite() {
    Record("question", "File exists. Overwrite ?");
    if (overwriteAnswers.empty())
        return true;
    const bool answer = overwriteAnswers.front();
    overwriteAnswers.pop_front();
    return answer;
}

std::optional<std::string> RecordingServices::AskLoadPath(const std::string& currentPreset) {
    Record("load", currentPreset);
    if (loadAnswers.empty())
        return std::nullopt;
    auto answer = loadAnswers.front();
    loadAnswers.pop_front();
    return answer;
}

std::optional<std::string> RecordingServices::AskSavePath(const std::string& currentPreset) {
    Record("save", currentPreset);
    if (saveAnswers.empty())
        return std::nullopt;
    auto answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

std::vector<std::string> RecordingServices::Texts(const std::string& kind) const {
    std::vector<std::string> texts;
    for (const Asked& a : asked)
        if (a.kind == kind)
            texts.push_back(a.text);
    return texts;
}

std::vector<std::string> FakeMidiOut::PortNames() {
    calls.push_back("list");
    return names;
}

bool FakeMidiOut::Open(int index) {
    calls.push_back("open " + std::to_string(index));
    return !refuseOpens && index >= -1 && index < static_cast<int>(names.size());
}

void FakeMidiOut::Send(std::span<const std::uint8_t> message) {
    sent.emplace_back(message.begin(), message.end());
}

void FakeMidiOut::Close() {
    calls.push_back("close");
}

JoyProbeResult FakeJoystick::ProbeJoystick(std::uint32_t) {
    calls.push_back("probe");
    open = probe == jpNoError;
    return probe;
}

bool FakeJoystick::ReadCaps(std::uint32_t, JoyCapsRecord& record) {
    if (!caps || driverCount == 0)
        return false;
    record = *caps;
    return true;
}

std::optional<std::uint32_t> FakeJoystick::SampleButtons(std::uint32_t) {
    if (!open)
        return std::nullopt;
    return pedals;
}

void FakeJoystick::Release(std::uint32_t) {
    calls.push_back("release");
    open = false;
}

FormRig::FormRig() {
    ResetProcessState();
    auto out = std::make_unique<FakeMidiOut>();
    midiOut = out.get();
    midi = std::make_unique<MidiPort>(std::move(out));
    auto joy = std::make_unique<FakeJoystick>();
    joystick = joy.get();
    pedals = std::make_unique<Pedalboard>(std::move(joy));
}

FormRig::~FormRig() {
    Stop();
    ResetProcessState();
}

SettingsLocation FormRig::Where() const {
    return SettingsLocation{Local(dir.path()) + "/"};
}

QString FormRig::PathOf(const QString& name) const {
    return dir.filePath(name);
}

TForm1& FormRig::Start(const TrayFactory& makeTray) {
    form = std::make_unique<TForm1>(services, *midi, *pedals, Where(), makeTray);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("main window not exposed");
    return *form;
}

void FormRig::Stop() {
    form.reset();
}

void ResetProcessState() {
    ResetButtonMap();
    ResetPedalEvents();
    MidiSink = nullptr;
    PresetPath.clear();
    OnPresetLoaded = nullptr;
    OnCaption = nullptr;
    SetMessageHandler(nullptr);
    ApplicationTitle = std::string{AppName};
}

std::shared_ptr<bool> WhenModalOpens(std::function<void(QWidget*)> action) {
    auto leftOpen = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action, leftOpen] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
            QTimer::singleShot(2000, [guard = QPointer<QWidget>(modal), leftOpen] {
                if (auto* dialog = qobject_cast<QDialog*>(guard.data());
                    dialog && dialog->isVisible()) {
                    *leftOpen = true;
                    dialog->reject();
                }
            });
        }
    });
    timer->start(5);
    return leftOpen;
}

void WriteFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text);
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::string Local(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace quorvane::test
