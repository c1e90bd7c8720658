#include "UiFixture.h"

#include "ui/ListBox.h"
#include "ui/MouseUpCheckBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace quorvane::test {

void RecordingServices::Record(const char* kind, const std::string& text) {
    asked.push_back({kind, text, title});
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

std::vector<std::string> FakeMidiOut::Destinations() {
    calls.push_back("list");
    return names;
}

void FakeMidiOut::Route(PickDestination pick, RouteDone done) {
    std::optional<std::string> destination = pick(names);
    std::string index = "none";
    if (destination) {
        const auto at = std::find(names.begin(), names.end(), *destination);
        index = destination->empty() ? "-1" : std::to_string(at - names.begin());
    }
    calls.push_back("open " + index);
    if (refuseOpens)
        destination.reset();
    openDevice = destination ? std::optional<int>(std::stoi(index)) : std::nullopt;
    done(destination);
}

bool FakeMidiOut::Send(std::span<const std::uint8_t> message, MessageTime, MessageRole) {
    if (!openDevice)
        return false;
    sent.emplace_back(message.begin(), message.end());
    sentTo.push_back(openDevice);
    return true;
}

void FakeMidiOut::Release() {
    calls.push_back("release");
    openDevice.reset();
    if (journal)
        journal->push_back("midi: release");
}

ProbeResult FakeJoystick::ProbeJoystick(std::uint32_t) {
    calls.push_back("probe");
    open = probe == ProbeResult::Found;
    return probe;
}

bool FakeJoystick::ReadCaps(std::uint32_t, JoystickCaps& record) {
    if (!caps || driverCount == 0)
        return false;
    record = *caps;
    return true;
}

std::optional<std::uint32_t> FakeJoystick::SampleButtons(std::uint32_t) {
    ++samples;
    if (!open || unplugged)
        return std::nullopt;
    return pedals;
}

bool FakeJoystick::Reopen(std::uint32_t, const JoystickIdentity&) {
    calls.push_back("reopen");
    open = !unplugged;
    return open;
}

void FakeJoystick::Release(std::uint32_t) {
    calls.push_back("release");
    if (journal)
        journal->push_back("joystick: release");
    open = false;
}

void FakeJoystick::ReleaseDriver() {
    calls.push_back("release driver");
    if (journal)
        journal->push_back("joystick: release driver");
    open = false;
    driverCount = 0;
}

namespace {
template <class Control> Control* Named(QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr)
        qFatal("no control named %s", name);
    return control;
}
} // namespace

MainWindowControls::MainWindowControls(QWidget& window)
    : slotList(Named<ListBox>(window, "slotList")), kindList(Named<ListBox>(window, "kindList")),
      channelList(Named<ListBox>(window, "channelList")),
      data1List(Named<ListBox>(window, "data1List")),
      data2List(Named<ListBox>(window, "data2List")),
      activeBox(Named<MouseUpCheckBox>(window, "activeBox")),
      testButton(Named<QPushButton>(window, "testButton")),
      deviceBox(Named<QComboBox>(window, "deviceBox")),
      indicator(Named<QGroupBox>(window, "indicator")), indicatorItems{},
      loadButton(Named<QPushButton>(window, "loadButton")),
      saveButton(Named<QPushButton>(window, "saveButton")),
      aboutButton(Named<QPushButton>(window, "aboutButton")),
      slotListCaption(Named<QLabel>(window, "slotListCaption")),
      editorCaption(Named<QLabel>(window, "editorCaption")),
      activeCaption(Named<QLabel>(window, "activeCaption")),
      kindCaption(Named<QLabel>(window, "kindCaption")),
      channelCaption(Named<QLabel>(window, "channelCaption")),
      data1Caption(Named<QLabel>(window, "data1Caption")),
      data2Caption(Named<QLabel>(window, "data2Caption")) {
    for (std::size_t i = 0; i < indicatorItems.size(); ++i)
        indicatorItems[i] = Named<QRadioButton>(
            window, QStringLiteral("indicatorItem%1").arg(i + 1).toLatin1().constData());
}

ProgramRig::ProgramRig() {
    auto out = std::make_unique<FakeMidiOut>();
    midiOut = out.get();
    midi = std::make_unique<MidiPort>(std::move(out));
    auto joy = std::make_unique<FakeJoystick>();
    joystick = joy.get();
    pedals = std::make_unique<Pedalboard>(std::move(joy));
}

ProgramRig::~ProgramRig() {
    Stop();
}

SettingsLocation ProgramRig::Where() const {
    return SettingsLocation{Local(dir.path()) + "/"};
}

QString ProgramRig::PathOf(const QString& name) const {
    return dir.filePath(name);
}

MainWindow& ProgramRig::Start(const Program::TrayFactory& makeTray, bool minimized) {
    program = std::make_unique<Program>(Program::Parts{
        .services = services,
        .midi = *midi,
        .pedals = *pedals,
        .state = state,
        .settings = settingsAt.value_or(Where()),
        .files = files,
        .makeTray = makeTray,
        .openLink = [this](const QUrl& target) { openedLinks.push_back(target); },
    });
    RunReportingErrors(services, [this] { program->StartUp(); });
    program->ShowWindow(minimized);
    if (!minimized && !QTest::qWaitForWindowExposed(&program->Window()))
        qWarning("main window not exposed");
    return program->Window();
}

void ProgramRig::HoldPedals(std::uint32_t state) {
    joystick->pedals = state;
    const int until = joystick->samples + 2;
    QDeadlineTimer deadline(10000);
    while (joystick->samples < until && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (joystick->samples < until)
        qWarning("the capture took no samples");
    // The events of the last sample are queued; hand them on.
    QCoreApplication::processEvents();
}

void ProgramRig::Stop() {
    if (!program)
        return;
    RunReportingErrors(services, [this] { program->ShutDown(); });
    program.reset();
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
