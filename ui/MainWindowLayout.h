#pragma once

#include "core/AssignmentMap.h"
#include "core/MessageKind.h"

#include <QFont>
#include <QRect>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QStyle;

namespace quorvane {

// The main window's fixed size; every place below is in its client pixels.
inline constexpr int kMainWindowWidth = 551;
inline constexpr int kMainWindowHeight = 258;
inline constexpr int kRowHeight = 13;
inline constexpr int kCaptionHeight = 13;

enum class ControlKind : std::uint8_t {
    Frame,      // the editor's raised frame, drawn beneath the controls
    CaptionBox, // the box drawn around a caption
    Caption,    // a caption as wide as its text, kCaptionHeight high, at its left and top
    List,       // a list of kRowHeight-high rows
    DeviceBox,  // the editable drop-down of MIDI output devices
    ActiveBox,  // the check box alone, without a caption
    TestButton, // the narrow button with the TEST picture
    Indicator,  // the group of 15 radio items that shows the held combination
    Button,     // a push button with its text
};

// Every control of the main window, in the table's order.
enum class ControlId : std::uint8_t {
    EditorFrame,
    SlotListCaptionBox,
    EditorCaptionBox,
    ActiveCaptionBox,
    KindCaptionBox,
    ChannelCaptionBox,
    Data1CaptionBox,
    Data2CaptionBox,
    SlotListCaption,
    EditorCaption,
    ActiveCaption,
    KindCaption,
    ChannelCaption,
    Data1Caption,
    Data2Caption,
    SlotList,
    DeviceBox,
    ActiveBox,
    TestButton,
    KindList,
    ChannelList,
    Data1List,
    Data2List,
    Indicator,
    LoadButton,
    SaveButton,
    AboutButton, // the last
};

constexpr std::size_t IndexOf(ControlId id) {
    return static_cast<std::size_t>(id);
}

inline constexpr std::size_t kControlCount = IndexOf(ControlId::AboutButton) + 1;

// One control of the main window: what it is, where it sits, what it says, and every text it
// may show, which must show whole in the room its place leaves.
struct ControlRow {
    ControlId id;
    std::string_view name; // the object name, for tests and the accessibility tree
    ControlKind kind;
    QRect place; // a caption's width and height come from its text
    std::string_view text = {};
    int tabOrder = 0; // place in the tab order from 1; 0 for no place
    int rows = 0;     // a list's rows: the rows decide whether it scrolls
    std::span<const std::string_view> shownTexts = {};
    std::optional<ControlId> box = {}; // a caption's box, whose inside bounds it on the right
    // What a screen reader says of the control; a caption names the control it stands over.
    std::string_view accessibleName = {};
    std::string_view accessibleDescription = {};
    std::optional<ControlId> captionOf = {};
};

// The captions over the two value lists name what the shown slot's kind puts there.
struct ValueCaptions {
    std::string_view data1;
    std::string_view data2;
};
inline constexpr ValueCaptions kNoteCaptions{"Note", "Velocity"};
inline constexpr ValueCaptions kControllerCaptions{"Number", "Value"};
inline constexpr ValueCaptions kProgramCaptions{"Number", ""}; // a program has no second value

// By the kind byte; a kind above 4 takes the note captions.
constexpr const ValueCaptions& ValueCaptionsOf(std::uint8_t kind) {
    if (kind == KindByte(MessageKind::Controller))
        return kControllerCaptions;
    if (kind == KindByte(MessageKind::Program))
        return kProgramCaptions;
    return kNoteCaptions;
}

namespace layout {
inline constexpr std::array<std::string_view, 3> kData1Captions{
    kNoteCaptions.data1, kControllerCaptions.data1, kProgramCaptions.data1};
inline constexpr std::array<std::string_view, 3> kData2Captions{
    kNoteCaptions.data2, kControllerCaptions.data2, kProgramCaptions.data2};
inline constexpr std::array<std::string_view, kMessageKindCount> kKindRows{
    kMessageKinds[0].listName, kMessageKinds[1].listName, kMessageKinds[2].listName,
    kMessageKinds[3].listName, kMessageKinds[4].listName};
inline constexpr std::array<std::string_view, 1> kWidestChannel{"16"};
inline constexpr std::array<std::string_view, 1> kWidestValue{"127"};
} // namespace layout

inline constexpr std::string_view kDeviceBoxPrompt = "Midi Devices:";

// The slot list's menu on the selected row, and the dialog its second item opens.
inline constexpr std::string_view kReleaseNothing = "On release: nothing";
inline constexpr std::string_view kReleaseSendValue = "On release: send value \u2026";
inline constexpr std::string_view kReleaseDialogTitle = "On release: send value";
inline constexpr std::string_view kReleaseCaptionEnd = " on release";
// After a row's text, where its release message is told in words.
inline constexpr std::string_view kReleaseSpoken = ", on release: send value ";

// The slot list's menu: what a press does, and what a long press does; the dialog the last item
// opens.
inline constexpr std::string_view kModeToggle = "Toggle";
inline constexpr std::string_view kModeStepNext = "Step next";
inline constexpr std::string_view kModeStepPrevious = "Step previous";
inline constexpr std::string_view kHoldNothing = "When held: nothing";
inline constexpr std::string_view kHoldActAs = "When held: act as button \u2026";
inline constexpr std::string_view kHoldDialogTitle = "When held: act as button";
// Over the dialog's list of buttons, around the button's own number.
inline constexpr std::string_view kHoldCaptionStart = "Button ";
inline constexpr std::string_view kHoldCaptionEnd = " held acts as button";
// In a row: a step button's mode, a toggle's state (short: the row has the least room where it
// carries everything), the button a long press acts as.
inline constexpr std::string_view kRowToggleOn = "on";
inline constexpr std::string_view kRowToggleOff = "off";
inline constexpr std::string_view kRowHeld = "held: ";
// After a row's text, where its toggle and its long press are told in words.
inline constexpr std::string_view kToggleOnSpoken = ", toggle, now on";
inline constexpr std::string_view kToggleOffSpoken = ", toggle, now off";
inline constexpr std::string_view kHeldSpoken = ", when held: act as button ";

// The controls in the order they are made: the decoration first, so that everything made
// later is drawn over it.
inline constexpr std::array<ControlRow, kControlCount> kMainWindowControls{{
    {.id = ControlId::EditorFrame,
     .name = "editorFrame",
     .kind = ControlKind::Frame,
     .place = {208, 24, 337, 145}},
    {.id = ControlId::SlotListCaptionBox,
     .name = "slotListCaptionBox",
     .kind = ControlKind::CaptionBox,
     .place = {48, 5, 97, 17}},
    {.id = ControlId::EditorCaptionBox,
     .name = "editorCaptionBox",
     .kind = ControlKind::CaptionBox,
     .place = {288, 5, 153, 17}},
    {.id = ControlId::ActiveCaptionBox,
     .name = "activeCaptionBox",
     .kind = ControlKind::CaptionBox,
     .place = {214, 29, 37, 44}},
    {.id = ControlId::KindCaptionBox,
     .name = "kindCaptionBox",
     .kind = ControlKind::CaptionBox,
     .place = {256, 29, 105, 17}},
    {.id = ControlId::ChannelCaptionBox,
     .name = "channelCaptionBox",
     .kind = ControlKind::CaptionBox,
     .place = {368, 29, 49, 17}},
    {.id = ControlId::Data1CaptionBox,
     .name = "data1CaptionBox",
     .kind = ControlKind::CaptionBox,
     .place = {424, 29, 49, 17}},
    {.id = ControlId::Data2CaptionBox,
     .name = "data2CaptionBox",
     .kind = ControlKind::CaptionBox,
     .place = {480, 29, 49, 17}},
    {.id = ControlId::SlotListCaption,
     .name = "slotListCaption",
     .kind = ControlKind::Caption,
     .place = {56, 7, 0, 0},
     .text = "Buttons Mapping",
     .box = ControlId::SlotListCaptionBox,
     .captionOf = ControlId::SlotList},
    {.id = ControlId::EditorCaption,
     .name = "editorCaption",
     .kind = ControlKind::Caption,
     .place = {296, 7, 0, 0},
     .text = "Selected button's assignment",
     .box = ControlId::EditorCaptionBox},
    {.id = ControlId::ActiveCaption,
     .name = "activeCaption",
     .kind = ControlKind::Caption,
     .place = {217, 31, 0, 0},
     .text = "Active",
     .box = ControlId::ActiveCaptionBox,
     .captionOf = ControlId::ActiveBox},
    {.id = ControlId::KindCaption,
     .name = "kindCaption",
     .kind = ControlKind::Caption,
     .place = {260, 31, 0, 0},
     .text = "MIDI message",
     .box = ControlId::KindCaptionBox,
     .captionOf = ControlId::KindList},
    {.id = ControlId::ChannelCaption,
     .name = "channelCaption",
     .kind = ControlKind::Caption,
     .place = {371, 31, 0, 0},
     .text = "Channel",
     .box = ControlId::ChannelCaptionBox,
     .captionOf = ControlId::ChannelList},
    {.id = ControlId::Data1Caption,
     .name = "data1Caption",
     .kind = ControlKind::Caption,
     .place = {427, 31, 0, 0},
     .text = kNoteCaptions.data1,
     .shownTexts = layout::kData1Captions,
     .box = ControlId::Data1CaptionBox,
     .captionOf = ControlId::Data1List},
    {.id = ControlId::Data2Caption,
     .name = "data2Caption",
     .kind = ControlKind::Caption,
     .place = {483, 31, 0, 0},
     .text = kNoteCaptions.data2,
     .shownTexts = layout::kData2Captions,
     .box = ControlId::Data2CaptionBox,
     .captionOf = ControlId::Data2List},
    {.id = ControlId::SlotList,
     .name = "slotList",
     .kind = ControlKind::List,
     .place = {8, 24, 193, 201},
     .tabOrder = 6,
     .rows = 15,
     .accessibleName = "Buttons Mapping",
     .accessibleDescription = "The 15 buttons, one for each combination of the four pedals, "
                              "with the MIDI message each sends"},
    {.id = ControlId::DeviceBox,
     .name = "deviceBox",
     .kind = ControlKind::DeviceBox,
     .place = {8, 230, 193, 21},
     .text = kDeviceBoxPrompt,
     .tabOrder = 1,
     .accessibleName = "MIDI output device",
     .accessibleDescription = "Where the messages go; typing a name chooses the default output"},
    {.id = ControlId::ActiveBox,
     .name = "activeBox",
     .kind = ControlKind::ActiveBox,
     .place = {224, 52, 17, 17},
     .tabOrder = 7,
     .accessibleName = "Active",
     .accessibleDescription = "Whether the selected button sends its message"},
    {.id = ControlId::TestButton,
     .name = "testButton",
     .kind = ControlKind::TestButton,
     .place = {220, 80, 25, 83},
     .tabOrder = 10,
     .accessibleName = "Test: send the selected button's message"},
    {.id = ControlId::KindList,
     .name = "kindList",
     .kind = ControlKind::List,
     .place = {256, 48, 105, 113},
     .tabOrder = 2,
     .rows = 5,
     .shownTexts = layout::kKindRows,
     .accessibleName = "MIDI message",
     .accessibleDescription = "The kind of message the selected button sends"},
    {.id = ControlId::ChannelList,
     .name = "channelList",
     .kind = ControlKind::List,
     .place = {368, 48, 49, 113},
     .tabOrder = 5,
     .rows = 16,
     .shownTexts = layout::kWidestChannel,
     .accessibleName = "Channel",
     .accessibleDescription = "The MIDI channel of the selected button's message"},
    {.id = ControlId::Data1List,
     .name = "data1List",
     .kind = ControlKind::List,
     .place = {424, 48, 49, 113},
     .tabOrder = 3,
     .rows = 128,
     .shownTexts = layout::kWidestValue,
     .accessibleName = "Note",
     .accessibleDescription = "The first value of the selected button's message"},
    {.id = ControlId::Data2List,
     .name = "data2List",
     .kind = ControlKind::List,
     .place = {480, 48, 49, 113},
     .tabOrder = 4,
     .rows = 128,
     .shownTexts = layout::kWidestValue,
     .accessibleName = "Velocity",
     .accessibleDescription = "The second value of the selected button's message"},
    {.id = ControlId::Indicator,
     .name = "indicator",
     .kind = ControlKind::Indicator,
     .place = {296, 176, 249, 73},
     .text = "Buttons",
     .accessibleName = "Button held on the pedals",
     .accessibleDescription = "Marks the button the pedals hold; it takes no input"},
    {.id = ControlId::LoadButton,
     .name = "loadButton",
     .kind = ControlKind::Button,
     .place = {208, 182, 81, 30},
     .text = "Load Preset",
     .tabOrder = 8,
     .accessibleName = "Load Preset",
     .accessibleDescription = "Reads the 15 assignments from a preset file"},
    {.id = ControlId::SaveButton,
     .name = "saveButton",
     .kind = ControlKind::Button,
     .place = {208, 218, 81, 30},
     .text = "Save Preset",
     .tabOrder = 9,
     .accessibleName = "Save Preset",
     .accessibleDescription = "Writes the 15 assignments to a preset file"},
    {.id = ControlId::AboutButton,
     .name = "aboutButton",
     .kind = ControlKind::Button,
     .place = {480, 5, 65, 17},
     .text = "About",
     .tabOrder = 11,
     .accessibleName = "About",
     .accessibleDescription = "Shows the version, the credits and the polling period"},
}};

constexpr const ControlRow& RowOf(ControlId id) {
    return kMainWindowControls[IndexOf(id)];
}

// The table's own consistency: rows in the order of their ids, and only a caption has a box
// (a caption box) and a control it stands over.
constexpr bool TableIsConsistent() {
    for (std::size_t i = 0; i < kControlCount; ++i) {
        const ControlRow& row = kMainWindowControls[i];
        if (IndexOf(row.id) != i)
            return false;
        const bool caption = row.kind == ControlKind::Caption;
        if (caption != row.box.has_value() ||
            (row.box && RowOf(*row.box).kind != ControlKind::CaptionBox))
            return false;
        if (row.captionOf && !caption)
            return false;
    }
    return true;
}
static_assert(TableIsConsistent());

// The slot list's text for a row: its button number alone while the slot is off; otherwise
// the kind's short name, the channel counted from 1 and the values, without the second value
// for Program Change. A release message's value follows the second value after a slash. A step
// button shows its mode, a toggle whether it is on (toggleOn), and a button with a hold the
// number of the button a long press acts as, each in a field of its own after the others.
std::string SlotRowText(std::size_t row, const Assignment& assignment, bool toggleOn = false);

// What a screen reader says of a row with a release message, a toggle or a hold, in words;
// empty for any other row, which is read as it shows.
std::string SlotRowAccessibleText(std::size_t row, const Assignment& assignment,
                                  bool toggleOn = false);

// The caption over the hold dialog's list: "Button N held acts as button".
std::string HoldCaption(std::size_t slot);

// The caption over the release dialog's list: the second value's caption for the kind, then
// " on release".
std::string ReleaseValueCaption(std::uint8_t kind);

// The slot list's room for a row's text, as ShownTexts measures it.
int SlotRowRoom(const QStyle& style);

// The font narrowed from `font` until the text shows whole in room pixels; `font` itself where
// it does. For the rows that the window's font is not fitted to.
QFont FittedFont(QFont font, const QString& text, int room);

// A text a control shows and the width it has to show whole in: a caption up to the inside of
// its box, a list's row inside the frame, the margins and, where the rows scroll, the scroll
// bar, a button's text inside its frame.
struct ShownText {
    std::string_view control;
    std::string text;
    int room;
};
std::vector<ShownText> ShownTexts(const QStyle& style);

// Whether every text of every control shows whole in its room with this font.
bool AllTextsFit(const QFont& font, const QStyle& style);

// The main window's font: "MS Sans Serif" at 11 pixels, or its stand-in narrowed until every
// text of the table shows whole (the places are sized for that narrow font).
QFont MainWindowFont(const QStyle& style);

} // namespace quorvane
