// The main window's layout: places and sizes, the border, the font, the tab order, the focus,
// the test button's picture, and that every text shows whole.

#include "UiFixture.h"
#include "core/MessageKind.h"
#include "storage/Preset.h"
#include "ui/ListBox.h"
#include "ui/MainWindowLayout.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

// Checks the running main window pixel by pixel against literal tables of places, texts and names.
// Each test builds its own ProgramRig, prepares files before Start() or changes the rig's state
// after it, then reads the live widgets back through object names or MainWindowControls. No window
// or state is carried from one test to the next. Text checks measure with the widget's own font
// metrics and subtract the room the style takes, so they hold for whichever font and style the
// machine provides. Moving or renaming a control means changing the literals here too.
class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with the next by the _data suffix. It runs once, and the test then
    // runs once for each of the 20 rows it adds.
    void controlsSitWhereTheTablePutsThem_data();
    void controlsSitWhereTheTablePutsThem();
    void windowIsFixedWithMinimiseButNoMaximise();
    void fontIsTheWindowsOwnOrASansStandIn();
    void captionsShowWholeInsideTheirBoxes();
    void rowsAndButtonTextsShowWhole();
    void tabOrderAndFirstFocus();
    void testButtonIconIsTwoColouredAndGreysWhenDisabled();
};

// The decoration's look: none for a control, a black outline for a caption box, the raised
// frame's light top-left and dark bottom-right edges.
enum class Drawn { Control, Outline, Raised };
// The test's table stores Drawn as a column type, which needs this registration. It has to stand
// at global scope, after the enum is defined.
Q_DECLARE_METATYPE(Drawn)

void LayoutTest::controlsSitWhereTheTablePutsThem_data() {
    QTest::addColumn<QRect>("place");
    QTest::addColumn<Drawn>("drawn");
    const struct {
        // The name does double duty: it becomes the row's tag, and the test looks the widget up by
        // that tag. It must therefore equal the widget's object name exactly.
        const char* name;
        QRect place;
    } controls[] = {
        {"slotList", {8, 24, 193, 201}},          {"deviceBox", {8, 230, 193, 21}},
        {"activeBox", {224, 52, 17, 17}},         {"testButton", {220, 80, 25, 83}},
        {"kindList", {256, 48, 105, 113}},        {"channelList", {368, 48, 49, 113}},
        {"data1List", {424, 48, 49, 113}},        {"data2List", {480, 48, 49, 113}},
        {"indicator", {296, 176, 249, 73}},       {"loadButton", {208, 182, 81, 30}},
        {"saveButton", {208, 218, 81, 30}},       {"aboutButton", {480, 5, 65, 17}},
        {"slotListCaptionBox", {48, 5, 97, 17}},  {"editorCaptionBox", {288, 5, 153, 17}},
        {"activeCaptionBox", {214, 29, 37, 44}},  {"kindCaptionBox", {256, 29, 105, 17}},
        {"channelCaptionBox", {368, 29, 49, 17}}, {"data1CaptionBox", {424, 29, 49, 17}},
        {"data2CaptionBox", {480, 29, 49, 17}},   {"editorFrame", {208, 24, 337, 145}},
    };
    for (const auto& c : controls) {
        const QByteArray name(c.name);
        // The look follows from the name alone, so a new caption box is checked for its outline as
        // soon as its name ends in "CaptionBox". Any other new name counts as a plain control and
        // gets no pixel check.
        const Drawn drawn = name == "editorFrame"         ? Drawn::Raised
                            : name.endsWith("CaptionBox") ? Drawn::Outline
                                                          : Drawn::Control;
        QTest::newRow(c.name) << c.place << drawn;
    }
}

void LayoutTest::controlsSitWhereTheTablePutsThem() {
    QFETCH(QRect, place);
    QFETCH(Drawn, drawn);
    ProgramRig rig;
    MainWindow& window = rig.Start();
    auto* control = window.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control != nullptr);
    // geometry() is relative to the parent widget, so the table's numbers hold only while the
    // parent's origin stays where it is.
    QCOMPARE(control->geometry(), place);
    QVERIFY(control->isVisible());
    if (drawn == Drawn::Control)
        return;
    // The corners are taken from the image's own size, because grab() scales the picture by the
    // screen's pixel ratio and the widget's size could then miss the last pixel.
    const QImage image = control->grab().toImage();
    const QPoint topLeft(0, 0);
    const QPoint bottomRight(image.width() - 1, image.height() - 1);
    const QPalette& colours = control->palette();
    if (drawn == Drawn::Outline) {
        QCOMPARE(image.pixel(topLeft), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(bottomRight), qRgb(0, 0, 0));
        // The middle must show the palette's button colour, so a box that draws its outline but
        // leaves its inside unfilled fails here.
        QCOMPARE(image.pixel(image.rect().center()), colours.color(QPalette::Button).rgb());
    } else {
        QCOMPARE(image.pixel(topLeft), colours.color(QPalette::Light).rgb());
        QCOMPARE(image.pixel(bottomRight), colours.color(QPalette::Dark).rgb());
    }
}

void LayoutTest::windowIsFixedWithMinimiseButNoMaximise() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    // Equal minimum and maximum sizes are what keep the user from resizing the window. In the
    // places table the rightmost controls end at 545 (480 + 65) and the lowest at 251 (230 + 21),
    // so 551 by 258 leaves a small edge around them.
    QCOMPARE(window.size(), QSize(551, 258));
    QCOMPARE(window.minimumSize(), QSize(551, 258));
    QCOMPARE(window.maximumSize(), QSize(551, 258));
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(window.windowIcon().availableSizes().contains(QSize(48, 48)));
    QCOMPARE(window.objectName(), QStringLiteral("mainWindow"));
}

void LayoutTest::fontIsTheWindowsOwnOrASansStandIn() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const QFont font = window.font();
    QCOMPARE(font.pixelSize(), 11);
    // QFontInfo tells which face was really matched, while font.family() would only repeat the
    // name that was asked for.
    const QString family = QFontInfo(font).family();
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))) {
        QCOMPARE(family, QStringLiteral("MS Sans Serif"));
    } else {
        // The stand-in is one of the sans serif faces the program names, never a fixed-pitch
        // face or a serif one that fontconfig might offer for an unknown family.
        const QStringList standIns{"Microsoft Sans Serif", "DejaVu Sans", "Liberation Sans",
                                   "Noto Sans"};
        QVERIFY2(standIns.contains(family), qPrintable(family));
        QVERIFY(QFontDatabase::hasFamily(family));
    }
    QVERIFY(!QFontInfo(font).fixedPitch());
    // Narrowed if at all, never widened, and never beyond half its width.
    QVERIFY(font.stretch() == 0 || (font.stretch() > 50 && font.stretch() <= 100));
    // Narrowed no further than it takes: one step wider, some text of the table would not show
    // whole.
    if (font.stretch() != 0) {
        QVERIFY(AllTextsFit(font, *window.style()));
        QFont wider = font;
        // One step is the smallest change a stretch can take. With a stretch of 87, for example,
        // the texts must fit at 87 and must no longer fit at 88.
        wider.setStretch(font.stretch() + 1);
        QVERIFY(!AllTextsFit(wider, *window.style()));
    }
    // The window's own controls; the About box, a window of its own, has its own fonts.
    for (QWidget* child : window.findChildren<QWidget*>())
        if (child->window() == &window)
            QCOMPARE(child->font().pixelSize(), 11);
}

void LayoutTest::captionsShowWholeInsideTheirBoxes() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    const auto check = [&window](QLabel* label, const char* box, QPoint topLeft,
                                 const QString& text) {
        // One pixel comes off each side so that a label may not touch the outline. For the slot
        // list's caption, {48, 5, 97, 17} becomes {49, 6, 95, 15}: a label at (56, 7) and 13 high
        // covers rows 7 to 19 of the allowed 6 to 20, and may be at most 88 wide.
        const QRect inside =
            window.findChild<QWidget*>(QString::fromLatin1(box))->geometry().adjusted(1, 1, -1, -1);
        const QFontMetrics metrics = label->fontMetrics();
        const QString what = label->objectName() + ": " + text;
        QCOMPARE(label->text(), text);
        QCOMPARE(label->pos(), topLeft);
        QCOMPARE(label->height(), 13);
        QVERIFY2(label->width() >= metrics.horizontalAdvance(text), qPrintable(what));
        QVERIFY2(inside.contains(label->geometry()), qPrintable(what));
        // This measures the ink of the given text, not the font's full line height, which may
        // exceed 13 although nothing visible is cut off.
        QVERIFY2(metrics.tightBoundingRect(text).height() <= 13, qPrintable(what));
    };
    check(ui.slotListCaption, "slotListCaptionBox", {56, 7}, "Buttons Mapping");
    check(ui.editorCaption, "editorCaptionBox", {296, 7}, "Selected button's assignment");
    check(ui.activeCaption, "activeCaptionBox", {217, 31}, "Active");
    check(ui.kindCaption, "kindCaptionBox", {260, 31}, "MIDI message");
    check(ui.channelCaption, "channelCaptionBox", {371, 31}, "Channel");
    // The value captions as the program sets them for each kind of the shown slot.
    const struct {
        MessageKind kind;
        QString data1, data2;
    } kinds[] = {{MessageKind::NoteOn, "Note", "Velocity"},
                 {MessageKind::Controller, "Number", "Value"},
                 {MessageKind::Program, "Number", ""}};
    for (const auto& k : kinds) {
        // The assignment is written straight into the state, so the window has to be told to show
        // it before the captions are read. Slot 0 must be the selected one for this to reach them.
        // With Program the second caption is empty, yet its label must keep its place and height.
        rig.state.assignments.Set(0, Assignment{.kind = KindByte(k.kind)});
        window.ShowSelectedSlot();
        check(ui.data1Caption, "data1CaptionBox", {427, 31}, k.data1);
        check(ui.data2Caption, "data2CaptionBox", {483, 31}, k.data2);
    }
}

void LayoutTest::rowsAndButtonTextsShowWhole() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // The widest row the slot list can show for channels and values in range.
    rig.state.assignments.Set(14, Assignment{15, 3, 127, 127, 1});
    // Only this row is rebuilt. Row 14 reads as 15 and the channel value 15 as 16, since both are
    // counted from one on screen.
    window.RefreshSlotRow(14);
    QCOMPARE(ui.slotList->item(14)->text(),
             QStringLiteral("15 -[ Poly Pressure ]-[ 16 ]-[ 127 ]-[ 127 ]"));

    // Item views inset a text by the focus frame's margin plus one pixel on each side. With a
    // style margin of 2, that takes 2 * (2 + 1) = 6 pixels from the row's width.
    const int margin = 2 * (window.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    const std::pair<ListBox*, ControlId> lists[] = {
        {ui.kindList, ControlId::KindList},   {ui.data1List, ControlId::Data1List},
        {ui.data2List, ControlId::Data2List}, {ui.channelList, ControlId::ChannelList},
        {ui.slotList, ControlId::SlotList},
    };
    for (const auto& [list, id] : lists) {
        // The table's rows decide whether the list scrolls, and so the room of its texts.
        QCOMPARE(list->count(), RowOf(id).rows);
        const QFontMetrics metrics = list->fontMetrics();
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            // Longer lists scroll, so each row is brought into view before its rectangle is
            // measured.
            list->scrollToItem(item);
            const QRect place = list->visualItemRect(item);
            QCOMPARE(place.height(), 13);
            QVERIFY2(place.width() - margin >= metrics.horizontalAdvance(item->text()),
                     qPrintable(list->objectName() + ": " + item->text()));
        }
    }
    // The slot list shows all 15 rows at once.
    QVERIFY(ui.slotList->viewport()->height() >= 15 * 13);

    // The frame is drawn on both sides, hence twice its width below. With a frame of 2, the About
    // button's 65 by 17 leaves 61 by 13 for its text.
    const int frame = window.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    for (QPushButton* button : {ui.loadButton, ui.saveButton, ui.aboutButton}) {
        const QFontMetrics metrics = button->fontMetrics();
        QVERIFY2(button->width() - 2 * frame >= metrics.horizontalAdvance(button->text()),
                 qPrintable(button->text()));
        QVERIFY(button->height() - 2 * frame >= metrics.tightBoundingRect(button->text()).height());
    }
    for (QRadioButton* item : ui.indicatorItems) {
        const int indicator = item->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                              item->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
        QVERIFY(item->width() - indicator >= item->fontMetrics().horizontalAdvance(item->text()));
        // Two pixels are kept free at the left, right and bottom, where the group's border runs.
        // The top is left untrimmed because the next check keeps the items below the title's
        // ascent.
        QVERIFY(ui.indicator->rect().adjusted(2, 0, -2, -2).contains(item->geometry()));
        QVERIFY(item->y() > ui.indicator->fontMetrics().ascent());
    }
    // The items stand where the window has always drawn them: five columns of three, numbered
    // down the columns (the corners' items; the others follow the same steps).
    const struct {
        // Numbers count from one, the item array from zero. Columns are 47 apart and rows 18: item
        // 13 has index 12, so column 12 / 3 = 4 and row 0, which gives x = 8 + 4 * 47 = 196 and y
        // = 14.
        int number;
        QRect place;
    } items[] = {{1, {8, 14, 47, 18}},
                 {3, {8, 50, 47, 18}},
                 {4, {55, 14, 47, 18}},
                 {13, {196, 14, 47, 18}},
                 {15, {196, 50, 47, 18}}};
    for (const auto& item : items)
        QCOMPARE(ui.indicatorItems[static_cast<std::size_t>(item.number - 1)]->geometry(),
                 item.place);
    QVERIFY(ui.deviceBox->width() >
            ui.deviceBox->fontMetrics().horizontalAdvance(QStringLiteral("Midi Devices:")));
}

void LayoutTest::tabOrderAndFirstFocus() {
    ProgramRig rig;
    // The file must exist before Start() so that the window comes up with an active slot. With
    // every slot off the test button is disabled, Tab passes over disabled widgets, and
    // "testButton" would drop out of the order below.
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), "[Button0]\nActive=1\nMessage=1\n");
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    // Until the window is active the application has no focus widget, and the next check would
    // compare against null.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), ui.slotList);

    // Names the control that has the focus. When the focus lies in a part of a combo box, such as
    // its edit field, the box itself is reported. Without any focus the result is an empty name,
    // which shows up as a mismatch in the list.
    auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        if (widget != nullptr && qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr)
            widget = widget->parentWidget();
        return widget != nullptr ? widget->objectName() : QString();
    };
    ui.deviceBox->setFocus(Qt::TabFocusReason);
    QStringList order{focused()};
    // Eleven controls take part, so the eleventh Tab must come back to the device box. That last
    // entry proves that the order is a closed ring.
    for (int step = 0; step < 11; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << focused();
    }
    // The indicator's radio buttons are absent from the list, so Tab must not stop at them.
    QCOMPARE(order, (QStringList{"deviceBox", "kindList", "data1List", "data2List", "channelList",
                                 "slotList", "activeBox", "loadButton", "saveButton", "testButton",
                                 "aboutButton", "deviceBox"}));
}

void LayoutTest::testButtonIconIsTwoColouredAndGreysWhenDisabled() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const MainWindowControls ui(window);
    QVERIFY(ui.testButton->text().isEmpty());
    QCOMPARE(ui.testButton->iconSize(), QSize(20, 80));

    // A pixel ratio of 1.0 makes the image exactly 20 by 80 on any screen, which the row
    // arithmetic below relies on. ARGB32 keeps colours free of premultiplied alpha, so they can be
    // compared exactly.
    const QImage normal = ui.testButton->icon()
                              .pixmap(QSize(20, 80), 1.0, QIcon::Normal)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(normal.size(), QSize(20, 80));
    // One capital letter to each 20-row cell, drawn large: about 12 rows high, in the middle.
    std::array<int, 4> inkPerLetter{};
    // Both start outside the cell's rows 0 to 19, so the first black pixel replaces them whatever
    // row it is in.
    std::array<int, 4> top{20, 20, 20, 20};
    std::array<int, 4> bottom{-1, -1, -1, -1};
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) {
            const QRgb pixel = normal.pixel(x, y);
            const bool black = pixel == qRgba(0, 0, 0, 255);
            // Only opaque black and full transparency pass. Smoothed letter edges would bring in
            // part-transparent pixels and fail here.
            QVERIFY2(black || qAlpha(pixel) == 0, "a third colour in the picture");
            // Row 47, for example, belongs to letter 47 / 20 = 2 and is row 47 % 20 = 7 within
            // that cell.
            const auto letter = static_cast<std::size_t>(y / 20);
            if (black) {
                ++inkPerLetter[letter];
                top[letter] = std::min(top[letter], y % 20);
                bottom[letter] = std::max(bottom[letter], y % 20);
            }
        }
    for (std::size_t letter = 0; letter < 4; ++letter) {
        QVERIFY(inkPerLetter[letter] > 20);
        QVERIFY2(bottom[letter] - top[letter] + 1 >= 11, qPrintable(QString::number(letter)));
        // Compares the free rows above and below the letter. Ink from row 4 to row 15 is 12 high
        // with 4 free rows on either side; a difference of one is allowed, since an odd height
        // cannot be centred in 20 rows.
        QVERIFY2(std::abs(top[letter] - (19 - bottom[letter])) <= 1,
                 qPrintable(QString::number(letter)));
    }

    const QImage greyed = ui.testButton->icon()
                              .pixmap(QSize(20, 80), 1.0, QIcon::Disabled)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < greyed.height(); ++y)
        for (int x = 0; x < greyed.width(); ++x) {
            QVERIFY(greyed.pixel(x, y) != qRgba(0, 0, 0, 255));
            // Any pixel that is not fully transparent counts, whatever its shade, so the picture
            // has to stay visible when greyed and not merely lose its black.
            drawn += qAlpha(greyed.pixel(x, y)) != 0 ? 1 : 0;
        }
    // 80 is four letters at the 20 pixels each had to exceed in the normal picture.
    QVERIFY(drawn > 80);
    QVERIFY(!ui.testButton->isEnabled()); // every slot is off at start
}

int main(int argc, char** argv) {
    // Registers the resources compiled in under this name, which a linker may otherwise drop when
    // they come from a static library. The macro has to be used outside any namespace, as it is
    // here.
    Q_INIT_RESOURCE(quorvane);
    // Widgets and the font database need a live application object, so it is created before the
    // test object and outlives it.
    QApplication app(argc, argv);
    LayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LayoutTest.moc"
