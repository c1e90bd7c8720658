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
struct ControlSpec {
    std::string_view name; // the object name
    ControlKind kind;
    QRect place; // a caption's width and height come from its text
    std::string_view text;
    int tabOrder; // place in the tab order from 1; 0 for no place
    int rows = 0; // a list's rows: the rows decide whether it scrolls
    std::span<const std::string_view> shownTexts = {};
    std::string_view box = {}; // a caption's box, whose inside bounds it on the right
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
inline constexpr std::array<ControlSpec, 27> kMainWindowControls{{
    {"editorFrame", ControlKind::Frame, {208, 24, 337, 145}, {}, 0},
    {"slotListCaptionBox", ControlKind::CaptionBox, {48, 5, 97, 17}, {}, 0},
    {"editorCaptionBox", ControlKind::CaptionBox, {288, 5, 153, 17}, {}, 0},
    {"activeCaptionBox", ControlKind::CaptionBox, {214, 29, 37, 44}, {}, 0},
    {"kindCaptionBox", ControlKind::CaptionBox, {256, 29, 105, 17}, {}, 0},
    {"channelCaptionBox", ControlKind::CaptionBox, {368, 29, 49, 17}, {}, 0},
    {"data1CaptionBox", ControlKind::CaptionBox, {424, 29, 49, 17}, {}, 0},
    {"data2CaptionBox", ControlKind::CaptionBox, {480, 29, 49, 17}, {}, 0},
    {"slotListCaption", ControlKind::Caption, {56, 7, 0, 0}, "Buttons Mapping", 0, 0, {},
     "slotListCaptionBox"},
    {"editorCaption", ControlKind::Caption, {296, 7, 0, 0}, "Selected button's assignment", 0, 0,
     {}, "editorCaptionBox"},
    {"activeCaption", ControlKind::Caption, {217, 31, 0, 0}, "Active", 0, 0, {},
     "activeCaptionBox"},
    {"kindCaption", ControlKind::Caption, {260, 31, 0, 0}, "MIDI message", 0, 0, {},
     "kindCaptionBox"},
    {"channelCaption", ControlKind::Caption, {371, 31, 0, 0}, "Channel", 0, 0, {},
     "channelCaptionBox"},
    {"data1Caption", ControlKind::Caption, {427, 31, 0, 0}, "Note", 0, 0, layout::kData1Captions,
     "data1CaptionBox"},
    {"data2Caption", ControlKind::Caption, {483, 31, 0, 0}, "Velocity", 0, 0,
     layout::kData2Captions, "data2CaptionBox"},
    {"slotList", ControlKind::List, {8, 24, 193, 201}, {}, 6, 15, layout::kWidestSlotRow},
    {"deviceBox", ControlKind::DeviceBox, {8, 230, 193, 21}, kDeviceBoxPrompt, 1},
    {"activeBox", ControlKind::ActiveBox, {224, 52, 17, 17}, {}, 7},
    {"testButton", ControlKind::TestButton, {220, 80, 25, 83}, {}, 10},
    {"kindList", ControlKind::List, {256, 48, 105, 113}, {}, 2, 5, layout::kKindRows},
    {"channelList", ControlKind::List, {368, 48, 49, 113}, {}, 5, 16, layout::kWidestChannel},
    {"data1List", ControlKind::List, {424, 48, 49, 113}, {}, 3, 128, layout::kWidestValue},
    {"data2List", ControlKind::List, {480, 48, 49, 113}, {}, 4, 128, layout::kWidestValue},
    {"indicator", ControlKind::Indicator, {296, 176, 249, 73}, "Buttons", 0},
    {"loadButton", ControlKind::Button, {208, 182, 81, 30}, "Load Preset", 8},
    {"saveButton", ControlKind::Button, {208, 218, 81, 30}, "Save Preset", 9},
    {"aboutButton", ControlKind::Button, {480, 5, 65, 17}, "About", 11},
}};

// The spec of the control with that name; a name not in the table is a programming error.
const ControlSpec& ControlNamed(std::string_view name);

// A text a control shows and the width it has to show whole in: a caption up to the inside of
// its box, a list's row inside the frame, the margins and, where the rows scroll, the scroll
// bar, a button's text inside its frame.
struct ShownText {
    std::string_view control;
    std::string_view text;
    int room;
};
std::vector<ShownText> ShownTexts(const QStyle& style);

// Whether every text of every control shows whole in its room with this font.
bool AllTextsFit(const QFont& font, const QStyle& style);

// The form's font: "MS Sans Serif" at 11 pixels, or its stand-in narrowed until every text of
// the table shows whole (the places were drawn for that narrow font).
QFont MainWindowFont(const QStyle& style);

} // namespace quorvane
