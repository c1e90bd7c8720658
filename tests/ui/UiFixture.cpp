/*
 * Runs the program in tests against recorded boxes, a fake MIDI output and a fake joystick, and
 * drives its widgets, menus and dialogs. ProgramRig builds the fakes, hands them to the program in
 * Start and keeps plain pointers to the two devices, so a test can set their state and read back
 * what was asked of them. State the pedal thread also touches is atomic or kept under a mutex. The
 * helpers for menus and modal boxes must be armed before the step that opens one, because that
 * step may not return until it closes.
 */
#include "UiFixture.h"

#include "ui/ListBox.h"
#include "ui/MouseUpCheckBox.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace quorvane::test {

void RecordingServices::Record(const char* kind, const std::string& text) {
    // The request is stored before the callback runs, so whileOpen finds it as the last entry of
    // asked. The callers look at their answer queues only afterwards, so whileOpen can still queue
    // the answer to the box that is open.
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
    // Each answer serves one call. With {false} queued, the first question gets No and the next
    // falls back to Yes.
    const bool answer = overwriteAnswers.front();
    overwriteAnswers.pop_front();
    return answer;
}

std::optional<std::string> RecordingServices::AskLoadPath(const std::string& currentPreset) {
    Record("load", currentPreset);
    if (loadAnswers.empty())
        return std::nullopt;
    // A queued nullopt is a cancel too, which lets a test place one between two paths.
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
    // The ports there now: the listed ones, and those that came after the listing.
    std::vector<std::string> there = names;
    // With the two default names and unlisted at 1, "Unlisted 1" gets place 2. Destinations() does
    // not report it.
    for (int i = 0; i < unlisted; ++i)
        there.push_back("Unlisted " + std::to_string(i + 1));
    std::optional<std::string> destination = pick(there);
    std::string index = "none";
    if (destination) {
        const auto at = std::find(there.begin(), there.end(), *destination);
        index = destination->empty() ? "-1" : std::to_string(at - there.begin());
    }
    // Recorded before refuseOpens is looked at, so a refused route still shows the place it tried.
    calls.push_back("open " + index);
    if (refuseOpens)
        destination.reset();
    {
        // The lock ends before done is called: the mutex is not recursive, and done may call Send
        // or Serving, which take it again. A refused or empty pick also clears the device that was
        // open before.
        const std::lock_guard lock(mutex_);
        openDevice_ = destination ? std::optional<int>(std::stoi(index)) : std::nullopt;
    }
    done(destination);
}

bool FakeMidiOut::Send(std::span<const std::uint8_t> message, MessageTime, MessageRole) {
    const std::lock_guard lock(mutex_);
    if (!openDevice_)
        return false;
    // Both lists grow under one lock, so entry i of SentTo() belongs to message i of Sent(). A
    // message sent with no device open is in neither.
    sent_.emplace_back(message.begin(), message.end());
    sentTo_.push_back(openDevice_);
    return true;
}

void FakeMidiOut::Release() {
    calls.push_back("release");
    {
        const std::lock_guard lock(mutex_);
        openDevice_.reset();
    }
    if (journal)
        journal->push_back("midi: release");
}

bool FakeMidiOut::Serving() const {
    const std::lock_guard lock(mutex_);
    return openDevice_.has_value();
}

std::vector<std::vector<std::uint8_t>> FakeMidiOut::Sent() const {
    const std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<std::optional<int>> FakeMidiOut::SentTo() const {
    const std::lock_guard lock(mutex_);
    return sentTo_;
}

// Calls that pass false, the probe and the reopen, stay out of the journal. Pointing both fakes at
// one journal shows the order of releases across the two devices.
void FakeJoystick::Record(const std::string& call, bool journaled) {
    const std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (journaled && journal)
        journal->push_back("joystick: " + call);
}

std::vector<std::string> FakeJoystick::Calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
}

ProbeResult FakeJoystick::ProbeJoystick(std::uint32_t) {
    Record("probe", false);
    open = probe == ProbeResult::Found;
    return probe;
}

bool FakeJoystick::ReadCaps(std::uint32_t, JoystickCaps& record) {
    // A false return leaves the record untouched. ReleaseDriver sets the count to 0, so reading
    // fails after it as well.
    if (!caps || driverCount == 0)
        return false;
    record = *caps;
    return true;
}

std::optional<std::uint32_t> FakeJoystick::SampleButtons(std::uint32_t) {
    // Counted before the checks, so failed reads count too and HoldPedals can finish while the
    // joystick is unplugged.
    ++samples;
    if (!open || unplugged)
        return std::nullopt;
    return pedals.load();
}

bool FakeJoystick::Reopen(std::uint32_t, const JoystickIdentity&) {
    Record("reopen", false);
    open = !unplugged;
    return open;
}

void FakeJoystick::Release(std::uint32_t) {
    Record("release", true);
    open = false;
}

void FakeJoystick::ReleaseDriver() {
    Record("release driver", true);
    open = false;
    driverCount = 0;
}

namespace {
// Both name and type must match. A miss ends the test run here, so callers never get a null
// pointer.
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
    // Object names count from 1: index 0 holds indicatorItem1.
    for (std::size_t i = 0; i < indicatorItems.size(); ++i)
        indicatorItems[i] = Named<QRadioButton>(
            window, QStringLiteral("indicatorItem%1").arg(i + 1).toLatin1().constData());
}

ProgramRig::ProgramRig() {
    auto out = std::make_unique<FakeMidiOut>();
    // Taken before the move empties out. The pointer stays good while midi lives, which includes
    // the time after Stop.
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

// Stop a running program before calling this again, since the old one is replaced here without a
// ShutDown call. The openLink callback holds this rig's address, so the rig must not move
// meanwhile.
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
    // A minimized window is not exposed, so waiting for it would only run into the timeout.
    if (!minimized && !QTest::qWaitForWindowExposed(&program->Window()))
        qWarning("main window not exposed");
    return program->Window();
}

void ProgramRig::HoldPedals(std::uint32_t state) {
    // Example: the count reads 7 after the store. Sample 7 may have read the old state, but sample
    // 8 raises the count first and reads afterwards, so it sees the new one. A count of 9 means
    // sample 8 is done.
    joystick->pedals = state;
    // The first sample that saw the state has been handled by the time the second begins.
    const int until = joystick->samples + 2;
    QDeadlineTimer deadline(10000);
    while (joystick->samples < until && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (joystick->samples < until)
        qWarning("the capture took no samples");
    // What the pedal thread told by then reaches the window.
    pedals->TakeNews();
}

void ProgramRig::Stop() {
    // Makes a second call harmless, so the destructor can follow a test's own Stop.
    if (!program)
        return;
    RunReportingErrors(services, [this] { program->ShutDown(); });
    program.reset();
}

void WhenMenuOpens(std::function<void(QMenu*)> action) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Stopped before the action, which may run an event loop of its own and would
            // otherwise be entered again. Until a menu opens, the timer goes on polling; other
            // popups are passed over.
            timer->stop();
            timer->deleteLater();
            action(menu);
        }
    });
    timer->start(5);
}

QAction* ItemNamed(QMenu* menu, std::string_view text) {
    // The text must match exactly, including any mnemonic ampersand. Submenus are not searched.
    for (QAction* action : menu->actions())
        if (action->text() == QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
            return action;
    qFatal("no menu item %s", std::string(text).c_str());
}

void Click(QMenu* menu, QAction* item) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

void RightClickRow(ListBox* list, int row) {
    QListWidgetItem* item = list->item(row);
    // Scrolled first, because visualItemRect is relative to the viewport and a hidden row's centre
    // would lie outside it.
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
    // QTest's mouse press does not produce a context menu event, so it is sent by hand. sendEvent
    // returns only when the handler does.
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &request);
    QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
}

std::shared_ptr<bool> WhenModalOpens(std::function<void(QWidget*)> action) {
    // Shared because the timers outlive this call. Read the flag once the modal box has closed.
    auto leftOpen = std::make_shared<bool>(false);
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, action, leftOpen] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
            // The two seconds start when the action returns. QPointer turns null if the dialog is
            // destroyed by then, and a dialog merely hidden is left alone.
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
    // A file that cannot be opened and an empty one give the same result.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::string Local(const QString& path) {
    // Gives the bytes in the encoding the system uses for file names, not always the same as
    // UTF-8.
    return QFile::encodeName(path).toStdString();
}

} // namespace quorvane::test
