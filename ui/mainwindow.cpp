/*
 * Runs the main window, which edits the button slots in ButtonMap, one at a time, and connects the
 * editor to the pedals, the MIDI device and the preset files. The row selected in ListBox5 names
 * the slot: ShowSlot copies it into the controls and StoreEditor copies the controls back. Pedal
 * reports arrive as events and go to UpdButton, while hooks bring messages, indicator changes and
 * captions back to the form. The constructor builds the controls, binds the hooks and only then
 * runs FormCreate; the destructor runs FormDestroy before it clears the hooks.
 */
#include "ui/mainwindow.h"

#include "core/AppInfo.h"
#include "core/ButtonMap.h"
#include "core/MessageService.h"
#include "core/MidiMessage.h"
#include "core/PedalEvents.h"
#include "devices/JoyButtonEvent.h"
#include "devices/MidiPort.h"
#include "devices/Pedalboard.h"
#include "storage/Preset.h"
#include "ui/Decoration.h"
#include "ui/ListBox.h"
#include "ui/MouseUpCheckBox.h"
#include "ui/TestPicture.h"
#include "ui/TrayIcon.h"
#include "ui/UserServices.h"
#include "ui/about.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <exception>
#include <string>

namespace quorvane {

namespace {

QString FromText(const std::string& text) {
    return QString::fromLocal8Bit(text);
}

// Texts that must show whole, with the width their place leaves them (the shape's inside right
// of the caption's left edge, a row's or a button's inside).
struct FitText {
    const char* text;
    int width;
};

// Measures a row in the format of SlotRowText, with two-digit button and channel numbers and
// three-digit parameters. A change to that format has to be made here too.
int LongestSlotRowWidth(const QFontMetrics& metrics) {
    return metrics.horizontalAdvance(
        QStringLiteral("15 -[ Poly Pressure ]-[ 16 ]-[ 127 ]-[ 127 ]"));
}

// Tells whether the form's fixed texts fit their places in this font, with the frames and margins
// of the given style taken off.
bool Fits(const QFont& font, const QStyle& style) {
    const QFontMetrics metrics(font);
    const int frame = style.pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int textMargin = style.pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int scrollBar = style.pixelMetric(QStyle::PM_ScrollBarExtent);
    // Taken off a list's width for both sides: a frame of 1 and a focus margin of 2 give 2 * 1 + 2
    // * 3 = 8, which leaves 97 of a 105 pixel list.
    const int listInside = 2 * frame + 2 * textMargin;
    // The numbers repeat the places given in CreateControls and must change with them. "Buttons
    // Mapping" starts at 56 in a shape that begins at 48 and is 97 wide, so it has 48 + 97 - 1 -
    // 56 = 88 pixels.
    const FitText texts[] = {
        {"Buttons Mapping", 48 + 97 - 1 - 56},
        {"Selected button's assignment", 288 + 153 - 1 - 296},
        {"Active", 214 + 37 - 1 - 217},
        {"MIDI message", 256 + 105 - 1 - 260},
        {"Channel", 368 + 49 - 1 - 371},
        {"Number", 424 + 49 - 1 - 427},
        {"Note", 424 + 49 - 1 - 427},
        {"Velocity", 480 + 49 - 1 - 483},
        {"Value", 480 + 49 - 1 - 483},
        {"Controller Change", 105 - listInside},
        {"Poly Pressure", 105 - listInside},
        {"Program Change", 105 - listInside},
        {"127", 49 - listInside - scrollBar},
        {"Load Preset", 81 - 2 * frame},
        {"Save Preset", 81 - 2 * frame},
        {"About", 65 - 2 * frame},
        {"Midi Devices:", 193 - 2 * frame - scrollBar},
    };
    for (const FitText& t : texts)
        if (metrics.horizontalAdvance(QString::fromLatin1(t.text)) > t.width)
            return false;
    return LongestSlotRowWidth(metrics) <= 193 - listInside;
}

// "MS Sans Serif" at 11 pixels, or what the font configuration offers in its place. The form's
// places were drawn for that narrow font; a wider stand-in is condensed until its texts fit.
QFont FormFont(const QStyle& style) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    // Narrows the font one step at a time and stops at the first width that fits. If 100 and 99
    // are too wide and 98 fits, the font is left at 98. The loop ends at 50 whether or not the
    // texts fit there, so it can't run on.
    for (int stretch = 100; stretch > 50 && !Fits(font, style); --stretch)
        font.setStretch(stretch - 1);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    return label;
}

// Names and places a widget and hands it back with its own type, so that creating, placing and
// storing it stay one expression.
template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Builds the text of a slot's row in ListBox5. An inactive slot shows only its number. An active
// one at row 0 with message name "Note On", channel 0 and parameters 60 and 100 reads "1 -[ Note
// On ]-[ 1 ]-[ 60 ]-[ 100 ]".
std::string SlotRowText(std::uint8_t row) {
    const ButtonSlot& s = ButtonMap[row];
    std::string text = std::to_string(row + 1);
    if (s.Active == 0)
        return text;
    text += " -[ ";
    text += MessageNames(s.Message);
    text += " ]-[ ";
    // Channels are stored from 0 and shown from 1.
    text += std::to_string(int{s.Channel} + 1);
    text += " ]-[ ";
    text += std::to_string(s.Par1);
    // A program change has no second parameter, so its row ends after the first.
    if (s.Message != mkProgram) {
        text += " ]-[ ";
        text += std::to_string(s.Par2);
    }
    text += " ]";
    return text;
}

} // namespace

TForm1::TForm1(UserServices& services, MidiPort& midi, Pedalboard& pedals, SettingsLocation where,
               const TrayFactory& makeTray, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      services_(services), midi_(midi), pedals_(pedals), where_(std::move(where)) {
    setObjectName(QStringLiteral("Form1"));
    // The controls must exist before the hooks, whose functions write into them, and both before
    // FormCreate, whose steps use them.
    CreateControls();
    BindHooks();
    // An empty factory leaves the form without a tray icon, which is why TrayIcon1 is tested
    // before each use.
    if (makeTray)
        TrayIcon1 = makeTray(this);
    if (TrayIcon1) {
        connect(TrayIcon1->LoadPreset1, &QAction::triggered, this, Guard(&TForm1::Button1Click));
        connect(TrayIcon1->SavePreset1, &QAction::triggered, this, Guard(&TForm1::Button2Click));
        connect(TrayIcon1->About1, &QAction::triggered, this, Guard(&TForm1::Button3Click));
        connect(TrayIcon1->Quit1, &QAction::triggered, this, Guard(&TForm1::Quit1Click));
    }
    // An exception ends the start-up at the step that threw, but the form itself is still
    // constructed.
    Guarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
    // Guarded because an exception that left a destructor would end the program.
    Guarded([this] { FormDestroy(); });
    UnbindHooks();
}

void TForm1::CreateControls() {
    setWindowTitle(FromText(std::string{AppName}));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quorvane-48.png")));
    setFixedSize(551, 258);
    // A provisional place, until FormCreate moves the window to the one in the settings.
    move(359, 320);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Set before the children are made, since they inherit the font, the captions are measured
    // with it and the test picture is drawn in it.
    setFont(FormFont(*style()));

    // Decoration first: children created later are drawn over it.
    Place(new Decoration(Decoration::dkBevel, this), "Bevel1", 208, 24, 337, 145);
    const struct {
        const char* name;
        int left, top, width, height;
    } shapes[] = {
        {"Shape2", 48, 5, 97, 17},    {"Shape1", 288, 5, 153, 17}, {"Shape6", 214, 29, 37, 44},
        {"Shape5", 256, 29, 105, 17}, {"Shape8", 368, 29, 49, 17}, {"Shape4", 424, 29, 49, 17},
        {"Shape3", 480, 29, 49, 17},
    };
    for (const auto& s : shapes)
        Place(new Decoration(Decoration::dkShape, this), s.name, s.left, s.top, s.width, s.height);

    Label7 = MakeLabel(this, "Label7", 56, 7, QStringLiteral("Buttons Mapping"));
    Label2 = MakeLabel(this, "Label2", 296, 7, QStringLiteral("Selected button's assignment"));
    Label1 = MakeLabel(this, "Label1", 217, 31, QStringLiteral("Active"));
    Label3 = MakeLabel(this, "Label3", 260, 31, QStringLiteral("MIDI message"));
    Label6 = MakeLabel(this, "Label6", 371, 31, QStringLiteral("Channel"));
    Label4 = MakeLabel(this, "Label4", 427, 31, {});
    Label5 = MakeLabel(this, "Label5", 483, 31, {});
    for (QLabel* label : {Label7, Label2, Label1, Label3, Label6})
        SetCaption(label, label->text());
    SetCaption(Label4, QStringLiteral("Note"));
    SetCaption(Label5, QStringLiteral("Velocity"));

    ListBox5 = Place(new ListBox(this), "ListBox5", 8, 24, 193, 201);
    for (int n = 1; n <= static_cast<int>(kButtonCount); ++n)
        ListBox5->addItem(QString::number(n));

    ComboBox1 = Place(new QComboBox(this), "ComboBox1", 8, 230, 193, 21);
    // Editable so that the box can show a heading that isn't one of its entries. Typed text must
    // not become an entry, as an entry's index stands for a device number, and without a completer
    // it isn't filled up to a device's name.
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    SetDeviceBoxText();

    CheckBox1 = Place(new MouseUpCheckBox(this), "CheckBox1", 224, 52, 17, 17);

    BitBtn1 = Place(new QPushButton(this), "BitBtn1", 220, 80, 25, 83);
    BitBtn1->setIcon(TestPicture(font(), palette()));
    BitBtn1->setIconSize(QSize(kTestPictureWidth, kTestPictureHeight));
    BitBtn1->setAutoDefault(true);

    ListBox1 = Place(new ListBox(this), "ListBox1", 256, 48, 105, 113);
    // The row is the message code itself: ShowSlot selects row s.Message and StoreEditor stores
    // the row back. The order must therefore agree with mkController and mkProgram.
    ListBox1->addItems({QStringLiteral("Note Off"), QStringLiteral("Note On"),
                        QStringLiteral("Controller Change"), QStringLiteral("Poly Pressure"),
                        QStringLiteral("Program Change")});
    // From left to right these three lists hold the slot's Channel, Par1 and Par2, so their
    // numbers don't follow their places. FormCreate fills them.
    ListBox4 = Place(new ListBox(this), "ListBox4", 368, 48, 49, 113);
    ListBox2 = Place(new ListBox(this), "ListBox2", 424, 48, 49, 113);
    ListBox3 = Place(new ListBox(this), "ListBox3", 480, 48, 49, 113);

    // The indicator, arranged as the classic radio group arranges 15 items in 5 columns.
    RadioGroup1 =
        Place(new QGroupBox(QStringLiteral("Buttons"), this), "RadioGroup1", 296, 176, 249, 73);
    // Whole-number division gives columns of 239 / 5 = 47 pixels and rows of 55 / 3 = 18.
    const int columnWidth = (249 - 10) / 5;
    const int rowHeight = (73 - 13 - 5) / 3;
    for (int i = 0; i < static_cast<int>(RadioItems.size()); ++i) {
        auto* item = new QRadioButton(QString::number(i + 1), RadioGroup1);
        item->setObjectName(QStringLiteral("RadioItem%1").arg(i + 1));
        // Radio buttons that exclude each other don't let the checked one be cleared, and
        // SetIndicator must be able to clear them all.
        item->setAutoExclusive(false);
        // Fills the columns from top to bottom: i = 7, captioned 8, lands in column 2 and row 1,
        // at 2 * 47 + 8 = 102 across and 1 * 18 + 14 = 32 down.
        item->setGeometry(i / 3 * columnWidth + 8, i % 3 * rowHeight + 14, columnWidth, rowHeight);
        RadioItems[static_cast<std::size_t>(i)] = item;
    }
    // Disabling the group disables its buttons too: they only display, and the user can't check
    // them.
    RadioGroup1->setEnabled(false);

    Button1 =
        Place(new QPushButton(QStringLiteral("Load Preset"), this), "Button1", 208, 182, 81, 30);
    Button2 =
        Place(new QPushButton(QStringLiteral("Save Preset"), this), "Button2", 208, 218, 81, 30);
    Button3 = Place(new QPushButton(QStringLiteral("About"), this), "Button3", 480, 5, 65, 17);
    for (QPushButton* button : {Button1, Button2, Button3})
        button->setAutoDefault(true);

    QWidget* tabOrder[] = {ComboBox1, ListBox1, ListBox2, ListBox3, ListBox4, ListBox5,
                           CheckBox1, Button1,  Button2,  BitBtn1,  Button3};
    // Each call links one pair, so the pairs must be joined in sequence to make a single chain.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    ListBox5->setFocus();

    connect(ListBox1, &ListBox::UserSelected, this, Guard(&TForm1::ListBox1Click));
    connect(ListBox2, &ListBox::UserSelected, this, Guard(&TForm1::ListBox2Click));
    connect(ListBox3, &ListBox::UserSelected, this, Guard(&TForm1::ListBox3Click));
    connect(ListBox4, &ListBox::UserSelected, this, Guard(&TForm1::ListBox4Click));
    connect(ListBox5, &ListBox::UserSelected, this, Guard(&TForm1::ListBox5Click));
    connect(CheckBox1, &MouseUpCheckBox::MouseUp, this, Guard(&TForm1::CheckBox1MouseUp));
    connect(BitBtn1, &QPushButton::clicked, this, Guard(&TForm1::BitBtn1Click));
    // This signal and textEdited below report only what the user does, so an index or text set
    // from code doesn't reopen the device.
    connect(ComboBox1, &QComboBox::activated, this, Guard(&TForm1::ComboBox1Change));
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, Guard(&TForm1::DeviceTextEdited));
    connect(Button1, &QPushButton::clicked, this, Guard(&TForm1::Button1Click));
    connect(Button2, &QPushButton::clicked, this, Guard(&TForm1::Button2Click));
    connect(Button3, &QPushButton::clicked, this, Guard(&TForm1::Button3Click));
}

// The functions capture this, so UnbindHooks has to clear them before the form is gone. A hook
// added here needs its line there.
void TForm1::BindHooks() {
    SetMessageHandler([this](const std::string& text) { services_.ShowMessage(text); });
    OnIndicator = [this](int index) { SetIndicator(index); };
    MidiSink = [this](std::uint32_t word) { midi_.MidiSink(word); };
    OnPresetLoaded = [this] { RefreshAfterPresetLoad(); };
    OnCaption = [this](const std::string& caption) {
        setWindowTitle(FromText(caption));
        ApplicationTitle = caption;
    };
}

void TForm1::UnbindHooks() {
    SetMessageHandler(nullptr);
    OnIndicator = nullptr;
    MidiSink = nullptr;
    OnPresetLoaded = nullptr;
    OnCaption = nullptr;
}

// Start-up. Each step needs the ones before it: the pedalboard's capabilities give the
// settings their default polling period; the settings name the period, the MIDI device and
// the preset; the device box must hold the list before the opened device is selected in it;
// the value lists must be filled before the preset load shows the first slot in them.
void TForm1::FormCreate() {
    // 1. Pedalboard detection with its checks (up to four messages, titled "Quorvane").
    pedals_.DetectPedalboard();
    // 2. Settings: device, preset path, window position, polling period; the caption.
    const Settings settings = LoadSettings(where_, pedals_.JoyCaps.wPeriodMin);
    // Must be set before OpenMidiDevice below, which is given no device number of its own.
    midi_.MidiDevice = settings.MidiDevice;
    move(settings.Left, settings.Top);
    pedals_.JoyPeriod = settings.JoyPeriod;
    // 3. From here on pedal reports reach UpdButton, also inside the boxes that follow.
    pedals_.StartJoyCapture(this);
    // 4. The device box lists the outputs in device order.
    {
        const QSignalBlocker blocker(ComboBox1);
        for (const std::string& name : midi_.ListMidiDevices())
            ComboBox1->addItem(FromText(name));
        // The first entry added to an empty combo box becomes the current one, so the selection
        // and the heading have to be put back.
        SetDeviceBoxText();
    }
    // 5. The chosen device; on success it shows selected, on failure the box keeps none.
    if (midi_.OpenMidiDevice()) {
        const QSignalBlocker blocker(ComboBox1);
        const int index = midi_.MidiDevice;
        // Entries are in device order, so the device number is also the index. A number past the
        // end, such as 3 in a list of two, selects nothing.
        ComboBox1->setCurrentIndex(index < ComboBox1->count() ? index : -1);
    }
    // 6. The editor's value lists.
    for (int value = 0; value <= 127; ++value) {
        // Starting at 0 makes the row equal to the value, which ShowSlot and StoreEditor rely on
        // when they pass rows as Par1 and Par2.
        ListBox2->addItem(QString::number(value));
        ListBox3->addItem(QString::number(value));
    }
    // Row 0 shows 1: the row is the stored channel and the text is the number the user sees.
    for (int channel = 1; channel <= 16; ++channel)
        ListBox4->addItem(QString::number(channel));
    // 7. The current preset; selects and shows the first slot.
    LoadPreset(PresetPath);
    // The tray icon; a desktop without a tray refuses it, which ends the start-up here.
    if (TrayIcon1)
        TrayIcon1->Show();
    // 8. Re-arm the pedals: a report handled inside a start-up box may have latched them.
    LastButtons = 0;
}

// Shut-down: the capture and the device are given back before the settings are written, so a
// failed write leaves nothing held. The preset is never saved here.
void TForm1::FormDestroy() {
    if (destroyed_)
        return;
    // Set before the work, so a call after a step that threw doesn't start again.
    destroyed_ = true;
    pedals_.StopJoyCapture();
    midi_.CloseMidiDevice();
    SaveSettings(where_, midi_.MidiDevice, PresetPath, pos().x(), pos().y());
}

// Exceptions must not travel through Qt's event loop, so they end here in a message. What the
// handler had changed before the throw stays changed, and anything not derived from std::exception
// passes through.
void TForm1::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(services_, error);
    }
}

// The label is resized along with its text, or "Number" would be cut at the width of "Note". An
// empty text gives a width of 0, so the label disappears.
void TForm1::SetCaption(QLabel* label, const QString& text) {
    label->setText(text);
    label->resize(label->fontMetrics().horizontalAdvance(text), 13);
}

void TForm1::SetDeviceBoxText() {
    // Clearing the index also clears the edit text, so the heading has to be written after it.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("Midi Devices:"));
}

// Fills the editor from the selected slot; without a valid row the controls stay as they are. The
// counterpart of StoreEditor, which writes the other way.
void TForm1::ShowSlot() {
    const int r = ListBox5->SelectedRow();
    if (r < 0 || r >= static_cast<int>(kButtonCount))
        return;
    const ButtonSlot& s = ButtonMap[static_cast<std::size_t>(r)];
    {
        const QSignalBlocker blocker(CheckBox1);
        CheckBox1->setChecked(s.Active != 0);
    }
    const bool active = s.Active != 0;
    for (QWidget* control :
         std::initializer_list<QWidget*>{ListBox1, ListBox2, ListBox3, ListBox4, BitBtn1})
        control->setEnabled(active);
    // Has to follow the loop above, which enables ListBox3 for every active slot: for a program
    // change this call disables it again.
    UpdateParamLabels(static_cast<std::uint8_t>(r));
    ListBox4->SetSelectedRow(s.Channel);
    ListBox1->SetSelectedRow(s.Message);
    ListBox2->SetSelectedRow(s.Par1);
    ListBox3->SetSelectedRow(s.Par2);
}

// Writes all the editor's controls into the selected slot, then refreshes what depends on it. It
// doesn't enable or disable the controls by the tick; ShowSlot does that.
void TForm1::StoreEditor() {
    const int r = ListBox5->SelectedRow();
    if (r < 0 || r >= static_cast<int>(kButtonCount))
        return;
    const auto slot = static_cast<std::uint8_t>(r);
    ButtonSlot& s = ButtonMap[slot];
    // A list without a selected row reads -1, kept as its low 8 bits: 255.
    s.Active = CheckBox1->isChecked() ? 1 : 0;
    s.Channel = static_cast<std::uint8_t>(ListBox4->SelectedRow());
    s.Message = static_cast<std::uint8_t>(ListBox1->SelectedRow());
    s.Par1 = static_cast<std::uint8_t>(ListBox2->SelectedRow());
    s.Par2 = static_cast<std::uint8_t>(ListBox3->SelectedRow());
    // These calls get only the slot number and read the slot from ButtonMap, so the fields must be
    // stored first.
    UpdateStatusByte(slot);
    UpdateSlotRow(slot);
    UpdateParamLabels(slot);
}

void TForm1::UpdateSlotRow(std::uint8_t row) {
    // The second test covers a list that holds fewer rows than there are slots, where item would
    // return null.
    if (row >= kButtonCount || row >= ListBox5->count())
        return;
    ListBox5->item(row)->setText(FromText(SlotRowText(row)));
}

// Names the two parameter lists after the slot's message and switches ListBox3 off where there is
// no second parameter. It reads the message from ButtonMap, not from the list on screen.
void TForm1::UpdateParamLabels(std::uint8_t row) {
    if (row >= kButtonCount)
        return;
    const ButtonSlot& s = ButtonMap[row];
    switch (s.Message) {
    case mkController:
        SetCaption(Label4, QStringLiteral("Number"));
        SetCaption(Label5, QStringLiteral("Value"));
        // Needed when the message changes away from a program change, which had disabled the list.
        // An inactive slot is left out, so its greyed list isn't enabled by mistake.
        if (s.Active != 0)
            ListBox3->setEnabled(true);
        break;
    case mkProgram:
        SetCaption(Label4, QStringLiteral("Number"));
        SetCaption(Label5, QString());
        ListBox3->setEnabled(false);
        break;
    // Takes the other messages, and also 255, which StoreEditor writes when no message row is
    // selected.
    default:
        SetCaption(Label4, QStringLiteral("Note"));
        SetCaption(Label5, QStringLiteral("Velocity"));
        if (s.Active != 0)
            ListBox3->setEnabled(true);
        break;
    }
}

// A preset replaces the slots, so every row's text is rebuilt and the editor returns to the first
// slot. The row is selected before ShowSlot, which reads the selection.
void TForm1::RefreshAfterPresetLoad() {
    ListBox5->SetSelectedRow(0);
    for (std::uint8_t row = 0; row < kButtonCount; ++row)
        UpdateSlotRow(row);
    ShowSlot();
}

// Checks the item at this index and clears the others: 4 checks the one captioned 5, and an index
// that matches no item, such as -1, clears them all.
void TForm1::SetIndicator(int index) {
    for (int i = 0; i < static_cast<int>(RadioItems.size()); ++i) {
        QRadioButton* item = RadioItems[static_cast<std::size_t>(i)];
        const QSignalBlocker blocker(item);
        item->setChecked(i == index);
    }
}

// The box has toggled before MouseUp is raised, so StoreEditor reads the new tick. ShowSlot then
// enables or disables the lists and the test button to match it.
void TForm1::CheckBox1MouseUp() {
    StoreEditor();
    ShowSlot();
}

// Sends the slot as stored in ButtonMap, not as read from the controls.
void TForm1::BitBtn1Click() {
    const int r = ListBox5->SelectedRow();
    if (r >= 0 && r < static_cast<int>(kButtonCount))
        SendSlot(static_cast<std::uint8_t>(r));
}

void TForm1::ComboBox1Change() {
    midi_.ReopenMidiDevice(ComboBox1->currentIndex());
}

// Typing into the device box leaves no entry selected, as the classic box does.
void TForm1::DeviceTextEdited() {
    // Clearing the index empties the edit field, so the typed text and the cursor are kept and put
    // back; otherwise each keystroke would wipe the line. The blocker keeps this from raising the
    // box's own signals.
    if (ComboBox1->currentIndex() != -1) {
        QLineEdit* edit = ComboBox1->lineEdit();
        const QString text = edit->text();
        const int cursor = edit->cursorPosition();
        const QSignalBlocker blocker(ComboBox1);
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->setEditText(text);
        edit->setCursorPosition(cursor);
    }
    // The index is -1 by now, so every edit passes -1 to ReopenMidiDevice.
    ComboBox1Change();
}

// Load Preset: a cancelled dialog still reads the current preset again.
void TForm1::Button1Click() {
    if (const auto chosen = services_.AskLoadPath(PresetPath))
        PresetPath = *chosen;
    LoadPreset(PresetPath);
    UpdateCaption();
}

// Save Preset: nothing changes on cancel or No; the path is taken before the file is written.
void TForm1::Button2Click() {
    const auto chosen = services_.AskSavePath(PresetPath);
    if (!chosen)
        return;
    // The user is asked only if the file exists. The path holds the system's bytes, so it is
    // decoded as a file name, not as text.
    if (QFileInfo::exists(QFile::decodeName(chosen->c_str())) && !services_.ConfirmOverwrite())
        return;
    PresetPath = *chosen;
    SavePreset(PresetPath);
    UpdateCaption();
}

void TForm1::Button3Click() {
    if (!Form2)
        return;
    // Both lines are written at each opening, so the box shows the polling period in force at that
    // moment.
    Form2->SetTitleLine(FromText(std::string{AppName} + " " + std::string{AppVersion}));
    Form2->SetPollingLine(
        FromText("Gameport polling period: " + std::to_string(pedals_.JoyPeriod) + " ms"));
    Form2->ShowModal();
}

void TForm1::Quit1Click() {
    // Takes the same path as the window's close button, through closeEvent.
    close();
}

bool TForm1::event(QEvent* event) {
    // The event's type is obtained by a call, and the cast below is valid only after this test.
    if (event->type() == JoyButtonEvent::EventType()) {
        const auto* report = static_cast<JoyButtonEvent*>(event);
        if (report->Msg() == MM_JOY1BUTTONDOWN || report->Msg() == MM_JOY1BUTTONUP)
            UpdButton(report->WParam());
        // Reports with another message code are also taken as handled and go no further.
        return true;
    }
    return QWidget::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing only hides the window and tells the listeners; the settings are written when the
    // form is destroyed.
    event->accept();
    emit Closed();
}

} // namespace quorvane
