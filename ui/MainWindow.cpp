/*
 * Moves a slot's data between the assignment map and the controls, both ways. ShowSelectedSlot
 * puts the selected slot into the editor without raising UserSelected; a user's selection there
 * runs StoreEditor, which writes the whole slot, redraws its row and raises AssignmentEdited. The
 * slot list's menu takes a second path: ShowSlotMenu picks a command, a Set method writes back a
 * changed copy of the slot, and Edited redraws and raises the same signal. FillValueLists has to
 * run before ShowLoadedPreset, because a value is shown by selecting the row of that number.
 */
#include "ui/MainWindow.h"

#include "core/AppInfo.h"
#include "core/MessageKind.h"
#include "ui/Appearance.h"
#include "ui/BuiltControls.h"
#include "ui/HoldButtonDialog.h"
#include "ui/QtText.h"
#include "ui/ReleaseValueDialog.h"
#include "ui/TestButtonIcon.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRadioButton>
#include <QSignalBlocker>
#include <string>

namespace quorvane {

namespace {

// The indicator's 15 items in 5 columns of 3, numbered down the columns.
constexpr int kIndicatorColumns = 5;
// Together the two must make room for every entry of indicatorItems_: a sixteenth item would land
// in a sixth column, past the width shared out below.
constexpr int kIndicatorRows = 3;

// Where the window opens before the start-up moves it to the place the settings keep.
constexpr QPoint kFirstPlace{359, 320};

} // namespace

MainWindow::MainWindow(AssignmentMap& assignments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      assignments_(assignments) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(ToQString(AppName));
    setWindowIcon(ProgramIcon());
    setFixedSize(kMainWindowWidth, kMainWindowHeight);
    move(kFirstPlace);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Set before BuildControls, which draws the test button's icon with font(); RefreshSlotRow
    // also starts from this font when it fits a row.
    setFont(MainWindowFont(*style()));
    // ConnectControls uses the pointers that BuildControls fills in, so the order is fixed.
    BuildControls();
    ConnectControls();
    slotList_->setFocus();
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    const BuiltControls controls(this);
    slotList_ = controls.Get<ControlId::SlotList>();
    kindList_ = controls.Get<ControlId::KindList>();
    channelList_ = controls.Get<ControlId::ChannelList>();
    data1List_ = controls.Get<ControlId::Data1List>();
    data2List_ = controls.Get<ControlId::Data2List>();
    activeBox_ = controls.Get<ControlId::ActiveBox>();
    testButton_ = controls.Get<ControlId::TestButton>();
    deviceBox_ = controls.Get<ControlId::DeviceBox>();
    indicator_ = controls.Get<ControlId::Indicator>();
    loadButton_ = controls.Get<ControlId::LoadButton>();
    saveButton_ = controls.Get<ControlId::SaveButton>();
    aboutButton_ = controls.Get<ControlId::AboutButton>();
    data1Caption_ = controls.Get<ControlId::Data1Caption>();
    data2Caption_ = controls.Get<ControlId::Data2Caption>();

    // Added in slot order, so a row's number is its slot: SelectedSlot and RefreshSlotRow rely on
    // that. The bare numbers stand until RefreshSlotRow writes the full text.
    for (std::size_t n = 1; n <= kAssignmentCount; ++n)
        slotList_->addItem(QString::number(n));
    // The row number is stored as the slot's kind byte and selected from it again, so the order of
    // this table must be the order of the kind values.
    for (const MessageKindInfo& kind : kMessageKinds)
        kindList_->addItem(ToQString(kind.listName));
    testButton_->setIcon(TestButtonIcon(font(), palette()));
    testButton_->setIconSize(QSize(kTestButtonIconWidth, kTestButtonIconHeight));

    // 10 pixels of the width and 18 of the height are kept back from the items. A box of 160 by 78
    // would give columns of 30 and rows of 20; index 7, shown as "8", then sits in column 2, row
    // 1, at x = 2 * 30 + 8 = 68 and y = 20 + 14 = 34.
    const QRect frame = indicator_->geometry();
    const int columnWidth = (frame.width() - 10) / kIndicatorColumns;
    const int rowHeight = (frame.height() - 13 - 5) / kIndicatorRows;
    for (int i = 0; i < static_cast<int>(indicatorItems_.size()); ++i) {
        auto* item = new QRadioButton(QString::number(i + 1), indicator_);
        item->setObjectName(QStringLiteral("indicatorItem%1").arg(i + 1));
        // Radio buttons under one parent exclude each other by default, and the checked one then
        // cannot simply be unchecked. SetIndicator(-1) needs all of them off.
        item->setAutoExclusive(false);
        item->setGeometry(i / kIndicatorRows * columnWidth + 8, i % kIndicatorRows * rowHeight + 14,
                          columnWidth, rowHeight);
        indicatorItems_[static_cast<std::size_t>(i)] = item;
    }
    // Disabling the box disables the items in it, so the user cannot mark one; SetIndicator still
    // can.
    indicator_->setEnabled(false);
}

void MainWindow::ConnectControls() {
    // One handler serves the four lists because StoreEditor reads them all and writes the slot as
    // a whole.
    for (ListBox* editorList : {kindList_, channelList_, data1List_, data2List_})
        connect(editorList, &ListBox::UserSelected, this, &MainWindow::StoreEditor);
    connect(slotList_, &ListBox::UserSelected, this, &MainWindow::ShowSelectedSlot);
    // With this policy a right click or the menu key arrives as a signal, with the place in
    // viewport coordinates, which is what ShowSlotMenu expects.
    slotList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(slotList_, &QWidget::customContextMenuRequested, this, &MainWindow::ShowSlotMenu);
    slotList_->installEventFilter(this);
    connect(activeBox_, &MouseUpCheckBox::MouseUp, this, &MainWindow::ActiveBoxReleased);
    connect(testButton_, &QPushButton::clicked, this, &MainWindow::RequestTestSend);
    // This connection and the three after it join signal to signal: the window passes the request
    // on and does nothing itself.
    connect(deviceBox_, &DeviceBox::DeviceChosen, this, &MainWindow::DeviceChosen);
    connect(loadButton_, &QPushButton::clicked, this, &MainWindow::LoadPresetRequested);
    connect(saveButton_, &QPushButton::clicked, this, &MainWindow::SavePresetRequested);
    connect(aboutButton_, &QPushButton::clicked, this, &MainWindow::AboutRequested);
}

void MainWindow::ListDevices(const std::vector<std::string>& names) {
    deviceBox_->ListDevices(names);
}

void MainWindow::SelectDevice(int device) {
    deviceBox_->SelectDevice(device);
}

// Row numbers are what the slots store. Values start at 0, so row and text agree; channels are
// stored from 0, so a stored 9 selects the row "10". The rows are appended without clearing, so a
// second call would add them twice.
void MainWindow::FillValueLists() {
    for (int value = 0; value <= 127; ++value) {
        data1List_->addItem(QString::number(value));
        data2List_->addItem(QString::number(value));
    }
    for (int channel = 1; channel <= 16; ++channel)
        channelList_->addItem(QString::number(channel));
}

void MainWindow::ShowLoadedPreset() {
    // Every toggle of a preset just loaded is off; the press rule turns them off as it takes
    // the preset, and its news of that comes later.
    togglesOn_ = {};
    // Selecting a row from the program raises no UserSelected, so the editor has to be filled by
    // the explicit ShowSelectedSlot at the end, once there is a selected row for it to read.
    slotList_->SetSelectedRow(0);
    for (std::size_t row = 0; row < kAssignmentCount; ++row)
        RefreshSlotRow(row);
    ShowSelectedSlot();
}

void MainWindow::SetCaption(const std::string& caption) {
    setWindowTitle(ToQString(caption));
}

// Goes through all the items, so the old mark goes as the new one comes; -1 equals no item's
// number and clears them all.
void MainWindow::SetIndicator(int index) {
    for (int i = 0; i < static_cast<int>(indicatorItems_.size()); ++i) {
        QRadioButton* item = indicatorItems_[static_cast<std::size_t>(i)];
        const QSignalBlocker blocker(item);
        item->setChecked(i == index);
    }
}

std::optional<std::size_t> MainWindow::SelectedSlot() const {
    // The list holds one row per slot, so a selected row is a slot.
    const int row = slotList_->SelectedRow();
    if (row < 0)
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

// Reads the map and writes none of it; without a selected row the editor stays as it is.
void MainWindow::ShowSelectedSlot() {
    const auto slot = SelectedSlot();
    if (!slot)
        return;
    const Assignment& a = assignments_.At(*slot);
    const bool active = a.active != 0;
    {
        const QSignalBlocker blocker(activeBox_);
        activeBox_->setChecked(active);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{kindList_, data1List_, data2List_,
                                                            channelList_, testButton_})
        control->setEnabled(active);
    // Has to follow the enabling above, which turns the second value list on for any active slot;
    // this call turns it off again for a Program Change.
    UpdateValueCaptions(a);
    // SetSelectedRow raises no UserSelected. If it did, the first list set would run StoreEditor
    // and write the other lists' old rows into this slot. A byte past the last row, such as 255,
    // leaves the list without a selection, which StoreEditor reads back as 255.
    channelList_->SetSelectedRow(a.channel);
    kindList_->SetSelectedRow(a.kind);
    data1List_->SetSelectedRow(a.data1);
    data2List_->SetSelectedRow(a.data2);
}

// Replaces the slot as a whole. The fields the editor has no control for are copied from the
// slot's present state, or an edit here would wipe what the menu set.
void MainWindow::StoreEditor() {
    const auto slot = SelectedSlot();
    if (!slot)
        return;
    // A list without a selected row reads -1, kept as its low 8 bits: 255. The release value is
    // set from the slot list's menu only.
    assignments_.Set(*slot,
                     Assignment{
                         .channel = static_cast<std::uint8_t>(channelList_->SelectedRow()),
                         .kind = static_cast<std::uint8_t>(kindList_->SelectedRow()),
                         .data1 = static_cast<std::uint8_t>(data1List_->SelectedRow()),
                         .data2 = static_cast<std::uint8_t>(data2List_->SelectedRow()),
                         .active = static_cast<std::uint8_t>(activeBox_->isChecked() ? 1 : 0),
                         .release = assignments_.At(*slot).release,
                         .toggle = assignments_.At(*slot).toggle,
                         .hold = assignments_.At(*slot).hold,
                         .step = assignments_.At(*slot).step,
                     });
    // The row and the captions are made from the map, so they follow the write. The signal comes
    // last, when the window already shows the new state.
    RefreshSlotRow(*slot);
    UpdateValueCaptions(assignments_.At(*slot));
    emit AssignmentEdited(*slot);
}

// The row must be below kAssignmentCount: it indexes togglesOn_ and the list without a check.
void MainWindow::RefreshSlotRow(std::size_t row) {
    QListWidgetItem* item = slotList_->item(static_cast<int>(row));
    const Assignment& a = assignments_.At(row);
    const bool toggleOn = togglesOn_[row];
    const QString text = ToQString(SlotRowText(row, a, toggleOn));
    item->setText(text);
    // The window's font is fitted to the rows without a release value or a mode; a longer row is
    // drawn narrower, just enough to show whole. A row with either is told in words.
    const QFont fitted = FittedFont(font(), text, SlotRowRoom(*style()));
    // FittedFont lowers the stretch one step at a time until the text fits or the stretch reaches
    // 50, and hands back the same font if the text fits at once. Such a row gets an empty value,
    // so it is drawn in the list's own font and loses a narrower one set earlier.
    const QVariant rowFont = fitted == font() ? QVariant() : QVariant(fitted);
    if (item->data(Qt::FontRole) != rowFont)
        item->setData(Qt::FontRole, rowFont);
    // Empty for a row without a release value, toggle or hold; the empty role then leaves the
    // row's visible text to be read.
    const std::string spoken = SlotRowAccessibleText(row, a, toggleOn);
    const QVariant said = spoken.empty() ? QVariant() : QVariant(ToQString(spoken));
    if (item->data(Qt::AccessibleTextRole) != said)
        item->setData(Qt::AccessibleTextRole, said);
}

// The pattern of the Set methods: ignore a slot out of range, change a copy, write it back whole,
// then call Edited. The editor shows no release value, so it is not refilled.
void MainWindow::SetReleaseValue(std::size_t slot, std::optional<std::uint8_t> release) {
    if (slot >= kAssignmentCount)
        return;
    Assignment a = assignments_.At(slot);
    a.release = release;
    assignments_.Set(slot, a);
    Edited(slot);
}

// Changes the setting, not the state: whether the toggle is on now stays in togglesOn_, which
// ShowToggle updates.
void MainWindow::SetToggle(std::size_t slot, bool toggle) {
    if (slot >= kAssignmentCount)
        return;
    Assignment a = assignments_.At(slot);
    a.toggle = toggle;
    assignments_.Set(slot, a);
    Edited(slot);
}

void MainWindow::SetStep(std::size_t slot, PresetStep step) {
    if (slot >= kAssignmentCount)
        return;
    Assignment a = assignments_.At(slot);
    a.step = step;
    // A step button sends no message, and is kept so in the file for readers that know no
    // steps.
    if (step != PresetStep::None) {
        // None does not undo this: a slot that stops stepping stays switched off until the user
        // turns it on.
        a.active = 0;
        a.toggle = false;
    }
    assignments_.Set(slot, a);
    // The editor is refilled because its active box and the enabling of its lists depend on the
    // field changed here.
    Edited(slot, true);
}

// The target is a slot number from 0, while the row shows the button number: target 4 reads as 5.
void MainWindow::SetHold(std::size_t slot, std::optional<std::size_t> target) {
    if (slot >= kAssignmentCount)
        return;
    Assignment a = assignments_.At(slot);
    a.hold =
        target ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*target)) : std::nullopt;
    assignments_.Set(slot, a);
    Edited(slot);
}

// Raises no AssignmentEdited, since a toggle's state is not part of the assignment. The range test
// comes first because the second test indexes the array.
void MainWindow::ShowToggle(std::size_t slot, bool on) {
    if (slot >= kAssignmentCount || togglesOn_[slot] == on)
        return;
    togglesOn_[slot] = on;
    RefreshSlotRow(slot);
}

void MainWindow::Edited(std::size_t slot, bool showEditor) {
    RefreshSlotRow(slot);
    // ShowSelectedSlot can show the selected slot alone, so an edit of another slot needs its row
    // redrawn and no more. With no selection the comparison is false.
    if (showEditor && SelectedSlot() == slot)
        ShowSelectedSlot();
    emit AssignmentEdited(slot);
}

// Opens nothing unless the place lies on the selected row; beside the rows itemAt finds no item,
// which differs from the selected one.
void MainWindow::ShowSlotMenu(const QPoint& where) {
    const auto slot = SelectedSlot();
    if (!slot || slotList_->itemAt(where) != slotList_->item(static_cast<int>(*slot)))
        return;
    const Assignment& a = assignments_.At(*slot);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("slotMenu"));
    const auto addItem = [&menu](std::string_view text, QActionGroup* group) {
        QAction* item = menu.addAction(ToQString(text));
        item->setCheckable(true);
        group->addAction(item);
        return item;
    };
    // The groups are children of the menu and go with it when the function ends.
    auto* release = new QActionGroup(&menu);
    QAction* nothing = addItem(kReleaseNothing, release);
    QAction* sendValue = addItem(kReleaseSendValue, release);
    // Offered where the editor takes values, and where the kind's last byte can end a press.
    const bool takesValue = a.active != 0 && TakesReleaseValue(a.kind);
    for (QAction* item : {nothing, sendValue})
        item->setEnabled(takesValue);
    (SendsOnRelease(a) ? sendValue : nothing)->setChecked(true);

    menu.addSeparator();
    // At most one mode; picking the marked one again takes it away.
    auto* mode = new QActionGroup(&menu);
    mode->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    QAction* toggle = addItem(kModeToggle, mode);
    QAction* stepNext = addItem(kModeStepNext, mode);
    QAction* stepPrevious = addItem(kModeStepPrevious, mode);
    // A toggle's off message ends with the release value, so it is offered where that is.
    toggle->setEnabled(takesValue);
    toggle->setChecked(Toggles(a));
    // The step items stay enabled for a slot that is off: picking one switches the slot off, and
    // it must remain possible to take the step away again.
    stepNext->setChecked(a.step == PresetStep::Next);
    stepPrevious->setChecked(a.step == PresetStep::Previous);

    menu.addSeparator();
    auto* hold = new QActionGroup(&menu);
    QAction* holdNothing = addItem(kHoldNothing, hold);
    QAction* holdActAs = addItem(kHoldActAs, hold);
    (a.hold ? holdActAs : holdNothing)->setChecked(true);

    // The menu's own loop ends before anything is changed, and before a value is asked for.
    const std::size_t target = *slot;
    // Null when the menu is dismissed, which matches no branch. A checkable item has already
    // flipped when exec returns, so isChecked tells the new state: picking a marked "next" step
    // finds it unchecked and sets None.
    const QAction* chosen = menu.exec(slotList_->viewport()->mapToGlobal(where));
    if (chosen == nothing)
        SetReleaseValue(target, std::nullopt);
    else if (chosen == sendValue)
        AskReleaseValue(target);
    else if (chosen == toggle)
        SetToggle(target, toggle->isChecked());
    else if (chosen == stepNext || chosen == stepPrevious)
        SetStep(target, !chosen->isChecked() ? PresetStep::None
                        : chosen == stepNext ? PresetStep::Next
                                             : PresetStep::Previous);
    else if (chosen == holdNothing)
        SetHold(target, std::nullopt);
    else if (chosen == holdActAs)
        AskHoldButton(target);
}

// Opens with the present release value, or 0 without one. A cancel or a negative Value leaves the
// slot as it was, so what is cast to a byte is at least 0.
void MainWindow::AskReleaseValue(std::size_t slot) {
    const Assignment& a = assignments_.At(slot);
    ReleaseValueDialog dialog(ToQString(ReleaseValueCaption(a.kind)), a.release.value_or(0), this);
    if (dialog.exec() != QDialog::Accepted || dialog.Value() < 0)
        return;
    SetReleaseValue(slot, static_cast<std::uint8_t>(dialog.Value()));
}

void MainWindow::AskHoldButton(std::size_t slot) {
    const auto current = assignments_.At(slot).hold;
    HoldButtonDialog dialog(slot, current ? std::optional<std::size_t>(*current) : std::nullopt,
                            this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // No target, as when the button itself is selected, leaves the hold unchanged; taking a hold
    // away is the menu's other item.
    if (const auto target = dialog.Target())
        SetHold(slot, *target);
}

// Run by StoreEditor too, so changing the kind away from Program Change turns the second list back
// on at once. For an inactive slot of another kind its enabling is left as ShowSelectedSlot set
// it.
void MainWindow::UpdateValueCaptions(const Assignment& a) {
    const ValueCaptions& captions = ValueCaptionsOf(a.kind);
    SetCaptionText(data1Caption_, ToQString(captions.data1));
    SetCaptionText(data2Caption_, ToQString(captions.data2));
    // A Program Change has no second value; the others take one while the slot is on.
    if (a.kind == KindByte(MessageKind::Program))
        data2List_->setEnabled(false);
    else if (a.active != 0)
        data2List_->setEnabled(true);
    // The value lists are named after what their captions say they hold.
    data1List_->setAccessibleName(data1Caption_->text());
    // Read from the captions, so they must be set first. An empty caption would leave the list
    // nameless for a screen reader, hence the spare text.
    data2List_->setAccessibleName(data2Caption_->text().isEmpty()
                                      ? QStringLiteral("Second value, unused by Program Change")
                                      : data2Caption_->text());
}

void MainWindow::RequestTestSend() {
    if (const auto slot = SelectedSlot())
        emit TestSendRequested(*slot);
}

// The order matters: StoreEditor puts the box's new state into the slot, and ShowSelectedSlot then
// enables or disables the editor to match. The other way round, the box would be reset from the
// old slot and the click lost.
void MainWindow::ActiveBoxReleased() {
    StoreEditor();
    ShowSelectedSlot();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Closed();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == slotList_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The modifiers must be Shift alone; with Ctrl held as well the key goes on to the list.
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            if (const auto slot = SelectedSlot()) {
                QListWidgetItem* item = slotList_->item(static_cast<int>(*slot));
                // Scrolled first, because visualItemRect depends on the scroll position; its
                // centre then lies on the selected row, as ShowSlotMenu demands.
                slotList_->scrollToItem(item);
                ShowSlotMenu(slotList_->visualItemRect(item).center());
            }
            // Taken even when no row is selected, so the list does not see the key.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvane
