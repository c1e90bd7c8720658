#pragma once

#include "core/MessageKind.h"

#include <QFont>
#include <QRect>
#include <array>
#include <cstdint>
#include <span>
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

// One control of the main window: what it is, where it sits, what it says, and every text it
// may show, which must show whole in the room its place leaves.
struct ControlRow {
    std::string_view name; // the object name
    ControlKind kind;
    QRect place; // a caption's width and height come from its text
    std::string_view text = {};
    int tabOrder = 0; // place in the tab order from 1; 0 for no place
    int rows = 0;     // a list's rows: the rows decide whether it scrolls
    std::span<const std::string_view> shownTexts = {};
    std::string_view box = {}; // a caption's box, whose inside bounds it on the right
    // What a screen reader says of the control; a caption names the control it stands over.
    std::string_view accessibleName = {};
    std::string_view accessibleDescription = {};
    std::string_view captionOf = {};
};

namespace layout {
inline constexpr std::array<std::string_view, 2> kData1Captions{"Note", "Number"};
inline constexpr std::array<std::string_view, 3> kData2Captions{"Velocity", "Value", ""};
inline constexpr std::array<std::string_view, kMessageKindCount> kKindRows{
    kMessageKinds[0].listName, kMessageKinds[1].listName, kMessageKinds[2].listName,
    kMessageKinds[3].listName, kMessageKinds[4].listName};
// The widest row the slot list shows for channels and values in range.
inline constexpr std::array<std::string_view, 1> kWidestSlotRow{
    "15 -[ Poly Pressure ]-[ 16 ]-[ 127 ]-[ 127 ]"};
inline constexpr std::array<std::string_view, 1> kWidestChannel{"16"};
inline constexpr std::array<std::string_view, 1> kWidestValue{"127"};
} // namespace layout

inline constexpr std::string_view kDeviceBoxPrompt = "Midi Devices:";

// The controls in the order they are made: the decoration first, so that everything made
// later is drawn over it.
inline constexpr std::array<ControlRow, 27> kMainWindowControls{{
    {.name = "editorFrame", .kind = ControlKind::Frame, .place = {208, 24, 337, 145}},
    {.name = "slotListCaptionBox", .kind = ControlKind::CaptionBox, .place = {48, 5, 97, 17}},
    {.name = "editorCaptionBox", .kind = ControlKind::CaptionBox, .place = {288, 5, 153, 17}},
    {.name = "activeCaptionBox", .kind = ControlKind::CaptionBox, .place = {214, 29, 37, 44}},
    {.name = "kindCaptionBox", .kind = ControlKind::CaptionBox, .place = {256, 29, 105, 17}},
    {.name = "channelCaptionBox", .kind = ControlKind::CaptionBox, .place = {368, 29, 49, 17}},
    {.name = "data1CaptionBox", .kind = ControlKind::CaptionBox, .place = {424, 29, 49, 17}},
    {.name = "data2CaptionBox", .kind = ControlKind::CaptionBox, .place = {480, 29, 49, 17}},
    {.name = "slotListCaption",
     .kind = ControlKind::Caption,
     .place = {56, 7, 0, 0},
     .text = "Buttons Mapping",
     .box = "slotListCaptionBox",
     .captionOf = "slotList"},
    {.name = "editorCaption",
     .kind = ControlKind::Caption,
     .place = {296, 7, 0, 0},
     .text = "Selected button's assignment",
     .box = "editorCaptionBox"},
    {.name = "activeCaption",
     .kind = ControlKind::Caption,
     .place = {217, 31, 0, 0},
     .text = "Active",
     .box = "activeCaptionBox",
     .captionOf = "activeBox"},
    {.name = "kindCaption",
     .kind = ControlKind::Caption,
     .place = {260, 31, 0, 0},
     .text = "MIDI message",
     .box = "kindCaptionBox",
     .captionOf = "kindList"},
    {.name = "channelCaption",
     .kind = ControlKind::Caption,
     .place = {371, 31, 0, 0},
     .text = "Channel",
     .box = "channelCaptionBox",
     .captionOf = "channelList"},
    {.name = "data1Caption",
     .kind = ControlKind::Caption,
     .place = {427, 31, 0, 0},
     .text = "Note",
     .shownTexts = layout::kData1Captions,
     .box = "data1CaptionBox",
     .captionOf = "data1List"},
    {.name = "data2Caption",
     .kind = ControlKind::Caption,
     .place = {483, 31, 0, 0},
     .text = "Velocity",
     .shownTexts = layout::kData2Captions,
     .box = "data2CaptionBox",
     .captionOf = "data2List"},
    {.name = "slotList",
     .kind = ControlKind::List,
     .place = {8, 24, 193, 201},
     .tabOrder = 6,
     .rows = 15,
     .shownTexts = layout::kWidestSlotRow,
     .accessibleName = "Buttons Mapping",
     .accessibleDescription = "The 15 buttons, one for each combination of the four pedals, "
                              "with the MIDI message each sends"},
    {.name = "deviceBox",
     .kind = ControlKind::DeviceBox,
     .place = {8, 230, 193, 21},
     .text = kDeviceBoxPrompt,
     .tabOrder = 1,
     .accessibleName = "MIDI output device",
     .accessibleDescription = "Where the messages go; typing a name chooses the default output"},
    {.name = "activeBox",
     .kind = ControlKind::ActiveBox,
     .place = {224, 52, 17, 17},
     .tabOrder = 7,
     .accessibleName = "Active",
     .accessibleDescription = "Whether the selected button sends its message"},
    {.name = "testButton",
     .kind = ControlKind::TestButton,
     .place = {220, 80, 25, 83},
     .tabOrder = 10,
     .accessibleName = "Test: send the selected button's message"},
    {.name = "kindList",
     .kind = ControlKind::List,
     .place = {256, 48, 105, 113},
     .tabOrder = 2,
     .rows = 5,
     .shownTexts = layout::kKindRows,
     .accessibleName = "MIDI message",
     .accessibleDescription = "The kind of message the selected button sends"},
    {.name = "channelList",
     .kind = ControlKind::List,
     .place = {368, 48, 49, 113},
     .tabOrder = 5,
     .rows = 16,
     .shownTexts = layout::kWidestChannel,
     .accessibleName = "Channel",
     .accessibleDescription = "The MIDI channel of the selected button's message"},
    {.name = "data1List",
     .kind = ControlKind::List,
     .place = {424, 48, 49, 113},
     .tabOrder = 3,
     .rows = 128,
     .shownTexts = layout::kWidestValue,
     .accessibleName = "Note",
     .accessibleDescription = "The first value of the selected button's message"},
    {.name = "data2List",
     .kind = ControlKind::List,
     .place = {480, 48, 49, 113},
     .tabOrder = 4,
     .rows = 128,
     .shownTexts = layout::kWidestValue,
     .accessibleName = "Velocity",
     .accessibleDescription = "The second value of the selected button's message"},
    {.name = "indicator",
     .kind = ControlKind::Indicator,
     .place = {296, 176, 249, 73},
     .text = "Buttons",
     .accessibleName = "Button held on the pedals",
     .accessibleDescription = "Marks the button the pedals hold; it takes no input"},
    {.name = "loadButton",
     .kind = ControlKind::Button,
     .place = {208, 182, 81, 30},
     .text = "Load Preset",
     .tabOrder = 8,
     .accessibleName = "Load Preset",
     .accessibleDescription = "Reads the 15 assignments from a preset file"},
    {.name = "saveButton",
     .kind = ControlKind::Button,
     .place = {208, 218, 81, 30},
     .text = "Save Preset",
     .tabOrder = 9,
     .accessibleName = "Save Preset",
     .accessibleDescription = "Writes the 15 assignments to a preset file"},
    {.name = "aboutButton",
     .kind = ControlKind::Button,
     .place = {480, 5, 65, 17},
     .text = "About",
     .tabOrder = 11,
     .accessibleName = "About",
     .accessibleDescription = "Shows the version, the credits and the polling period"},
}};

// The table row of the control with that name; a name not in the table is a programming error.
const ControlRow& ControlNamed(std::string_view name);

// A text a control shows and the width it has to show whole in: a caption up to the inside of
// its box, a list's row inside the frame, the margins and, where the rows scroll, the scroll
// bar, a button's text inside its frame.
struct ShownText {
    std::string_view control;
    std::string_view text = {};
    int room;
};
std::vector<ShownText> ShownTexts(const QStyle& style);

// Whether every text of every control shows whole in its room with this font.
bool AllTextsFit(const QFont& font, const QStyle& style);

// The form's font: "MS Sans Serif" at 11 pixels, or its stand-in narrowed until every text of
// the table shows whole (the places were drawn for that narrow font).
QFont MainWindowFont(const QStyle& style);

} // namespace quorvane
