#include "ui/MainWindow.h"

#include "core/AppInfo.h"
#include "core/MessageKind.h"
#include "ui/Appearance.h"
#include "ui/Decoration.h"
#include "ui/DeviceBox.h"
#include "ui/ListBox.h"
#include "ui/MainWindowLayout.h"
#include "ui/MouseUpCheckBox.h"
#include "ui/QtText.h"
#include "ui/TestButtonIcon.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <algorithm>
#include <string>

namespace quorvane {

namespace {

// The indicator's 15 items in 5 columns of 3, numbered down the columns.
constexpr int kIndicatorColumns = 5;
constexpr int kIndicatorRows = 3;

std::string SlotRowText(std::size_t row, const Assignment& a) {
    std::string text = std::to_string(row + 1);
    if (a.active == 0)
        return text;
    text += " -[ ";
    text += ShortKindName(a.kind);
    text += " ]-[ ";
    text += std::to_string(int{a.channel} + 1);
    text += " ]-[ ";
    text += std::to_string(a.data1);
    if (a.kind != KindByte(MessageKind::Program)) {
        text += " ]-[ ";
        text += std::to_string(a.data2);
    }
    text += " ]";
    return text;
}

QWidget* MakeControl(const ControlRow& row, QWidget* parent) {
    const QString text = ToQString(row.text);
    QWidget* control = nullptr;
    switch (row.kind) {
    case ControlKind::Frame:
        control = new Decoration(Decoration::Kind::Frame, parent);
        break;
    case ControlKind::CaptionBox:
        control = new Decoration(Decoration::Kind::CaptionBox, parent);
        break;
    case ControlKind::Caption:
        control = new QLabel(text, parent);
        break;
    case ControlKind::List:
        control = new ListBox(parent);
        break;
    case ControlKind::DeviceBox: {
        auto* box = new DeviceBox(text, parent);
        // An editable box gives its text as its name; the edit field, which holds the focus,
        // is what a screen reader names.
        box->lineEdit()->setAccessibleName(ToQString(row.accessibleName));
        box->lineEdit()->setAccessibleDescription(ToQString(row.accessibleDescription));
        control = box;
        break;
    }
    case ControlKind::ActiveBox:
        control = new MouseUpCheckBox(parent);
        break;
    case ControlKind::TestButton:
    case ControlKind::Button: {
        auto* button = new QPushButton(text, parent);
        button->setAutoDefault(true);
        control = button;
        break;
    }
    case ControlKind::Indicator:
        control = new QGroupBox(text, parent);
        break;
    }
    control->setObjectName(ToQString(row.name));
    if (!row.accessibleName.empty())
        control->setAccessibleName(ToQString(row.accessibleName));
    if (!row.accessibleDescription.empty())
        control->setAccessibleDescription(ToQString(row.accessibleDescription));
    if (row.kind != ControlKind::Caption)
        control->setGeometry(row.place);
    else
        control->move(row.place.topLeft());
    return control;
}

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
    // The place the window was drawn at; start-up moves it to the one the settings keep.
    move(359, 320);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(MainWindowFont(*style()));
    BuildControls();
    SetTabOrder();
    ConnectControls();
    slotList_->setFocus();
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildControls() {
    for (const ControlRow& row : kMainWindowControls)
        MakeControl(row, this);
    const auto find = [this]<class Control>(Control*& into, std::string_view name) {
        into = findChild<Control*>(ToQString(name), Qt::FindDirectChildrenOnly);
    };
    find(slotList_, "slotList");
    find(kindList_, "kindList");
    find(channelList_, "channelList");
    find(data1List_, "data1List");
    find(data2List_, "data2List");
    find(activeBox_, "activeBox");
    find(testButton_, "testButton");
    find(deviceBox_, "deviceBox");
    find(indicator_, "indicator");
    find(loadButton_, "loadButton");
    find(saveButton_, "saveButton");
    find(aboutButton_, "aboutButton");
    find(data1Caption_, "data1Caption");
    find(data2Caption_, "data2Caption");

    for (QLabel* caption : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        SetCaptionText(caption, caption->text());
    // A screen reader reads a caption with the control it stands over.
    for (const ControlRow& row : kMainWindowControls)
        if (!row.captionOf.empty())
            findChild<QLabel*>(ToQString(row.name), Qt::FindDirectChildrenOnly)
                ->setBuddy(
                    findChild<QWidget*>(ToQString(row.captionOf), Qt::FindDirectChildrenOnly));

    for (std::size_t n = 1; n <= kAssignmentCount; ++n)
        slotList_->addItem(QString::number(n));
    for (const MessageKindInfo& kind : kMessageKinds)
        kindList_->addItem(ToQString(kind.listName));
    testButton_->setIcon(TestButtonIcon(font(), palette()));
    testButton_->setIconSize(QSize(kTestButtonIconWidth, kTestButtonIconHeight));

    const QRect frame = indicator_->geometry();
    const int columnWidth = (frame.width() - 10) / kIndicatorColumns;
    const int rowHeight = (frame.height() - 13 - 5) / kIndicatorRows;
    for (int i = 0; i < static_cast<int>(indicatorItems_.size()); ++i) {
        auto* item = new QRadioButton(QString::number(i + 1), indicator_);
        item->setObjectName(QStringLiteral("indicatorItem%1").arg(i + 1));
        item->setAutoExclusive(false);
        item->setGeometry(i / kIndicatorRows * columnWidth + 8, i % kIndicatorRows * rowHeight + 14,
                          columnWidth, rowHeight);
        indicatorItems_[static_cast<std::size_t>(i)] = item;
    }
    indicator_->setEnabled(false);
}

void MainWindow::SetTabOrder() {
    std::vector<const ControlRow*> ordered;
    for (const ControlRow& row : kMainWindowControls)
        if (row.tabOrder > 0)
            ordered.push_back(&row);
    std::sort(ordered.begin(), ordered.end(),
              [](const ControlRow* a, const ControlRow* b) { return a->tabOrder < b->tabOrder; });
    QWidget* previous = nullptr;
    for (const ControlRow* row : ordered) {
        QWidget* control = findChild<QWidget*>(ToQString(row->name), Qt::FindDirectChildrenOnly);
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
}

void MainWindow::ConnectControls() {
    for (ListBox* editorList : {kindList_, channelList_, data1List_, data2List_})
        connect(editorList, &ListBox::UserSelected, this, &MainWindow::StoreEditor);
    connect(slotList_, &ListBox::UserSelected, this, &MainWindow::ShowSelectedSlot);
    connect(activeBox_, &MouseUpCheckBox::MouseUp, this, &MainWindow::ActiveBoxReleased);
    connect(testButton_, &QPushButton::clicked, this, &MainWindow::RequestTestSend);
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

void MainWindow::FillValueLists() {
    for (int value = 0; value <= 127; ++value) {
        data1List_->addItem(QString::number(value));
        data2List_->addItem(QString::number(value));
    }
    for (int channel = 1; channel <= 16; ++channel)
        channelList_->addItem(QString::number(channel));
}

void MainWindow::ShowLoadedPreset() {
    slotList_->SetSelectedRow(0);
    for (std::size_t row = 0; row < kAssignmentCount; ++row)
        RefreshSlotRow(row);
    ShowSelectedSlot();
}

void MainWindow::SetCaption(const std::string& caption) {
    setWindowTitle(ToQString(caption));
}

void MainWindow::SetIndicator(int index) {
    for (int i = 0; i < static_cast<int>(indicatorItems_.size()); ++i) {
        QRadioButton* item = indicatorItems_[static_cast<std::size_t>(i)];
        const QSignalBlocker blocker(item);
        item->setChecked(i == index);
    }
}

std::optional<std::size_t> MainWindow::SelectedSlot() const {
    const int row = slotList_->SelectedRow();
    if (row < 0 || row >= static_cast<int>(kAssignmentCount))
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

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
    UpdateValueCaptions(*slot);
    channelList_->SetSelectedRow(a.channel);
    kindList_->SetSelectedRow(a.kind);
    data1List_->SetSelectedRow(a.data1);
    data2List_->SetSelectedRow(a.data2);
}

void MainWindow::StoreEditor() {
    const auto slot = SelectedSlot();
    if (!slot)
        return;
    // A list without a selected row reads -1, kept as its low 8 bits: 255.
    assignments_.Set(*slot,
                     Assignment{
                         .channel = static_cast<std::uint8_t>(channelList_->SelectedRow()),
                         .kind = static_cast<std::uint8_t>(kindList_->SelectedRow()),
                         .data1 = static_cast<std::uint8_t>(data1List_->SelectedRow()),
                         .data2 = static_cast<std::uint8_t>(data2List_->SelectedRow()),
                         .active = static_cast<std::uint8_t>(activeBox_->isChecked() ? 1 : 0),
                     });
    RefreshSlotRow(*slot);
    UpdateValueCaptions(*slot);
}

void MainWindow::RefreshSlotRow(std::size_t row) {
    if (row >= kAssignmentCount)
        return;
    slotList_->item(static_cast<int>(row))
        ->setText(ToQString(SlotRowText(row, assignments_.At(row))));
}

void MainWindow::UpdateValueCaptions(std::size_t row) {
    if (row >= kAssignmentCount)
        return;
    const Assignment& a = assignments_.At(row);
    if (a.kind == KindByte(MessageKind::Program)) {
        SetCaptionText(data1Caption_, QStringLiteral("Number"));
        SetCaptionText(data2Caption_, QString());
        data2List_->setEnabled(false);
    } else {
        const bool controller = a.kind == KindByte(MessageKind::Controller);
        SetCaptionText(data1Caption_,
                       controller ? QStringLiteral("Number") : QStringLiteral("Note"));
        SetCaptionText(data2Caption_,
                       controller ? QStringLiteral("Value") : QStringLiteral("Velocity"));
        if (a.active != 0)
            data2List_->setEnabled(true);
    }
    // The value lists are named after what their captions say they hold.
    data1List_->setAccessibleName(data1Caption_->text());
    data2List_->setAccessibleName(data2Caption_->text().isEmpty()
                                      ? QStringLiteral("Second value, unused by Program Change")
                                      : data2Caption_->text());
}

void MainWindow::RequestTestSend() {
    if (const auto slot = SelectedSlot())
        emit TestSendRequested(*slot);
}

void MainWindow::ActiveBoxReleased() {
    StoreEditor();
    ShowSelectedSlot();
}

void MainWindow::SetCaptionText(QLabel* caption, const QString& text) {
    caption->setText(text);
    caption->resize(caption->fontMetrics().horizontalAdvance(text), kCaptionHeight);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    emit Closed();
}

} // namespace quorvane
