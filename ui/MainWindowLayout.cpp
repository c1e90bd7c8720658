#include "ui/MainWindowLayout.h"

#include "ui/Appearance.h"
#include "ui/QtText.h"

#include <QFontMetrics>
#include <QStyle>

namespace quorvane {

namespace {

// An active slot's message: the kind, the channel and the values, the release value after a
// slash where it is shown.
std::string MessageFields(const Assignment& a, bool withRelease) {
    std::string text = " -[ ";
    text += ShortKindName(a.kind);
    text += " ]-[ ";
    text += std::to_string(int{a.channel} + 1);
    text += " ]-[ ";
    text += std::to_string(a.data1);
    if (a.kind != KindByte(MessageKind::Program)) {
        text += " ]-[ ";
        text += std::to_string(a.data2);
        if (withRelease && SendsOnRelease(a)) {
            text += '/';
            text += std::to_string(*a.release);
        }
    }
    text += " ]";
    return text;
}

// The fields of a row, each "-[ ... ]" after the button number.
void AddField(std::string& text, std::string_view field) {
    text += text.back() == ']' ? "-[ " : " -[ ";
    text += field;
    text += " ]";
}

// marks: the release value, a toggle's state and a hold, as they show; a screen reader is told
// them in words instead.
std::string RowText(std::size_t row, const Assignment& a, bool marks, bool toggleOn) {
    std::string text = std::to_string(row + 1);
    if (a.step != PresetStep::None)
        AddField(text, a.step == PresetStep::Next ? kModeStepNext : kModeStepPrevious);
    if (a.active != 0)
        text += MessageFields(a, marks);
    if (marks && Toggles(a))
        AddField(text, toggleOn ? kRowToggleOn : kRowToggleOff);
    if (marks && a.hold)
        AddField(text, std::string(kRowHeld) + std::to_string(*a.hold + 1));
    return text;
}

// Room for a list's row text: inside the frame and the margins, and beside the scroll bar where
// the rows scroll.
int ListRoom(const ControlRow& control, const QStyle& style) {
    const int frame = style.pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int textMargin = style.pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
    const int scrollBar = style.pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool scrolls = control.rows * kRowHeight > control.place.height() - 2 * frame;
    return control.place.width() - 2 * frame - 2 * textMargin - (scrolls ? scrollBar : 0);
}

} // namespace

std::string SlotRowText(std::size_t row, const Assignment& a, bool toggleOn) {
    return RowText(row, a, true, toggleOn);
}

std::string SlotRowAccessibleText(std::size_t row, const Assignment& a, bool toggleOn) {
    const bool toggles = Toggles(a);
    if (!SendsOnRelease(a) && !toggles && !a.hold)
        return {};
    std::string spoken = RowText(row, a, false, toggleOn);
    if (SendsOnRelease(a))
        spoken += std::string(kReleaseSpoken) + std::to_string(*a.release);
    if (toggles)
        spoken += toggleOn ? kToggleOnSpoken : kToggleOffSpoken;
    if (a.hold)
        spoken += std::string(kHeldSpoken) + std::to_string(*a.hold + 1);
    return spoken;
}

std::string HoldCaption(std::size_t slot) {
    return std::string(kHoldCaptionStart) + std::to_string(slot + 1) + std::string(kHoldCaptionEnd);
}

std::string ReleaseValueCaption(std::uint8_t kind) {
    return std::string(ValueCaptionsOf(kind).data2) + std::string(kReleaseCaptionEnd);
}

int SlotRowRoom(const QStyle& style) {
    return ListRoom(RowOf(ControlId::SlotList), style);
}

QFont FittedFont(QFont font, const QString& text, int room) {
    const int start = font.stretch() == QFont::AnyStretch ? 100 : font.stretch();
    for (int stretch = start; stretch > 50 && QFontMetrics(font).horizontalAdvance(text) > room;
         --stretch)
        font.setStretch(stretch - 1);
    return font;
}

std::vector<ShownText> ShownTexts(const QStyle& style) {
    const int frame = style.pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int scrollBar = style.pixelMetric(QStyle::PM_ScrollBarExtent);
    std::vector<ShownText> shown;
    const auto add = [&shown](const ControlRow& control, std::string text, int room) {
        shown.push_back({control.name, std::move(text), room});
    };
    for (const ControlRow& control : kMainWindowControls) {
        const QRect& place = control.place;
        switch (control.kind) {
        case ControlKind::Caption: {
            const QRect box = RowOf(*control.box).place;
            const int room = box.left() + box.width() - 1 - place.left();
            add(control, std::string(control.text), room);
            for (std::string_view text : control.shownTexts)
                add(control, std::string(text), room);
            break;
        }
        case ControlKind::List: {
            const int room = ListRoom(control, style);
            for (std::string_view text : control.shownTexts)
                add(control, std::string(text), room);
            // The slot list's widest rows: the last button, the last channel and the largest
            // values in range, for each kind.
            if (control.id == ControlId::SlotList)
                for (std::uint8_t kind = 0; kind < kMessageKindCount; ++kind)
                    add(control, SlotRowText(kAssignmentCount - 1, {15, kind, 127, 127, 1}), room);
            break;
        }
        case ControlKind::DeviceBox:
            add(control, std::string(control.text), place.width() - 2 * frame - scrollBar);
            break;
        case ControlKind::Button:
            add(control, std::string(control.text), place.width() - 2 * frame);
            break;
        case ControlKind::Frame:
        case ControlKind::CaptionBox:
        case ControlKind::ActiveBox:
        case ControlKind::TestButton:
        case ControlKind::Indicator:
            break;
        }
    }
    return shown;
}

namespace {

// The table's texts and their rooms, measured against a font as the window shows them. The
// text that did not fit last time is asked first: at one step narrower it most likely still
// does not, and the font search then measures one text a step instead of all of them.
class TextFit {
public:
    explicit TextFit(const QStyle& style) : shown_(ShownTexts(style)) {
        texts_.reserve(shown_.size());
        for (const ShownText& text : shown_)
            texts_.push_back(ToQString(text.text));
    }

    bool AllFit(const QFont& font) {
        const QFontMetrics metrics(font);
        const auto fits = [&](std::size_t i) {
            return metrics.horizontalAdvance(texts_[i]) <= shown_[i].room;
        };
        if (!fits(failing_))
            return false;
        for (std::size_t i = 0; i < texts_.size(); ++i)
            if (!fits(i)) {
                failing_ = i;
                return false;
            }
        return true;
    }

private:
    std::vector<ShownText> shown_;
    std::vector<QString> texts_;
    std::size_t failing_ = 0;
};

} // namespace

bool AllTextsFit(const QFont& font, const QStyle& style) {
    return TextFit(style).AllFit(font);
}

QFont MainWindowFont(const QStyle& style) {
    QFont font = ProgramFont(11);
    // Step by step: whether all fit is not monotonic in the stretch.
    TextFit fit(style);
    for (int stretch = 100; stretch > 50 && !fit.AllFit(font); --stretch)
        font.setStretch(stretch - 1);
    return font;
}

} // namespace quorvane
