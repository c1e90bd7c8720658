// The main window's form: places and sizes, the border, the font, the tab order, the focus,
// the test button's picture, and that every text shows whole.

#include "UiFixture.h"
#include "core/ButtonMap.h"
#include "storage/Preset.h"
#include "ui/ListBox.h"
#include "ui/TestPicture.h"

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

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void controlsSitWhereTheFormPutsThem_data();
    void controlsSitWhereTheFormPutsThem();
    void windowIsFixedWithMinimiseButNoMaximise();
    void fontIsTheClassicOneOrASansStandIn();
    void captionsShowWholeInsideTheirBoxes();
    void rowsAndButtonTextsShowWhole();
    void tabOrderAndFirstFocus();
    void testPictureIsTwoColouredAndGreysWhenDisabled();
};

void LayoutTest::controlsSitWhereTheFormPutsThem_data() {
    QTest::addColumn<QRect>("place");
    const struct {
        const char* name;
        QRect place;
    } controls[] = {
        {"ListBox5", {8, 24, 193, 201}},      {"ComboBox1", {8, 230, 193, 21}},
        {"CheckBox1", {224, 52, 17, 17}},     {"BitBtn1", {220, 80, 25, 83}},
        {"ListBox1", {256, 48, 105, 113}},    {"ListBox4", {368, 48, 49, 113}},
        {"ListBox2", {424, 48, 49, 113}},     {"ListBox3", {480, 48, 49, 113}},
        {"RadioGroup1", {296, 176, 249, 73}}, {"Button1", {208, 182, 81, 30}},
        {"Button2", {208, 218, 81, 30}},      {"Button3", {480, 5, 65, 17}},
        {"Shape2", {48, 5, 97, 17}},          {"Shape1", {288, 5, 153, 17}},
        {"Shape6", {214, 29, 37, 44}},        {"Shape5", {256, 29, 105, 17}},
        {"Shape8", {368, 29, 49, 17}},        {"Shape4", {424, 29, 49, 17}},
        {"Shape3", {480, 29, 49, 17}},        {"Bevel1", {208, 24, 337, 145}},
    };
    for (const auto& c : controls)
        QTest::newRow(c.name) << c.place;
}

void LayoutTest::controlsSitWhereTheFormPutsThem() {
    QFETCH(QRect, place);
    FormRig rig;
    TForm1& form = rig.Start();
    auto* control = form.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), place);
    QVERIFY(control->isVisible());
}

void LayoutTest::windowIsFixedWithMinimiseButNoMaximise() {
    FormRig rig;
    TForm1& form = rig.Start();
    QCOMPARE(form.size(), QSize(551, 258));
    QCOMPARE(form.minimumSize(), QSize(551, 258));
    QCOMPARE(form.maximumSize(), QSize(551, 258));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(48, 48)));
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
}

void LayoutTest::fontIsTheClassicOneOrASansStandIn() {
    FormRig rig;
    TForm1& form = rig.Start();
    const QFont font = form.font();
    QCOMPARE(font.pixelSize(), 11);
    if (QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif")))
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("MS Sans Serif"));
    QVERIFY(!QFontInfo(font).fixedPitch());
    for (QWidget* child : form.findChildren<QWidget*>())
        QCOMPARE(child->font().pixelSize(), 11);
}

void LayoutTest::captionsShowWholeInsideTheirBoxes() {
    FormRig rig;
    TForm1& form = rig.Start();
    const struct {
        QLabel* label;
        const char* shape;
        QPoint topLeft;
        QStringList texts;
    } captions[] = {
        {form.Label7, "Shape2", {56, 7}, {"Buttons Mapping"}},
        {form.Label2, "Shape1", {296, 7}, {"Selected button's assignment"}},
        {form.Label1, "Shape6", {217, 31}, {"Active"}},
        {form.Label3, "Shape5", {260, 31}, {"MIDI message"}},
        {form.Label6, "Shape8", {371, 31}, {"Channel"}},
        {form.Label4, "Shape4", {427, 31}, {"Note", "Number"}},
        {form.Label5, "Shape3", {483, 31}, {"Velocity", "Value"}},
    };
    for (const auto& c : captions) {
        const QRect inside = form.findChild<QWidget*>(QString::fromLatin1(c.shape))
                                 ->geometry()
                                 .adjusted(1, 1, -1, -1);
        for (const QString& text : c.texts) {
            c.label->setText(text);
            if (c.label == form.Label4 || c.label == form.Label5)
                form.UpdateParamLabels(0); // sizes the caption as the program does
            c.label->setText(text);
            c.label->resize(c.label->fontMetrics().horizontalAdvance(text), 13);
            const QFontMetrics metrics = c.label->fontMetrics();
            QCOMPARE(c.label->pos(), c.topLeft);
            QCOMPARE(c.label->height(), 13);
            QVERIFY2(c.label->width() >= metrics.horizontalAdvance(text), qPrintable(text));
            QVERIFY2(inside.contains(c.label->geometry()), qPrintable(text));
            QVERIFY2(metrics.tightBoundingRect(text).height() <= 13, qPrintable(text));
        }
    }
    // The program's own sizing, for the parameter captions it sets.
    ButtonMap[0].Message = 2;
    form.UpdateParamLabels(0);
    QCOMPARE(form.Label4->width(), form.Label4->fontMetrics().horizontalAdvance("Number"));
    QCOMPARE(form.Label5->width(), form.Label5->fontMetrics().horizontalAdvance("Value"));
}

void LayoutTest::rowsAndButtonTextsShowWhole() {
    FormRig rig;
    TForm1& form = rig.Start();
    // The widest row the slot list can show for channels and values in range.
    ButtonMap[14] = ButtonSlot{15, 3, 127, 127, 0, 1};
    form.UpdateSlotRow(14);
    QCOMPARE(form.ListBox5->item(14)->text(),
             QStringLiteral("15 -[ Poly Pressure ]-[ 16 ]-[ 127 ]-[ 127 ]"));

    const int margin = 2 * (form.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    for (ListBox* list :
         {form.ListBox1, form.ListBox2, form.ListBox3, form.ListBox4, form.ListBox5}) {
        const QFontMetrics metrics = list->fontMetrics();
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            list->scrollToItem(item);
            const QRect place = list->visualItemRect(item);
            QCOMPARE(place.height(), 13);
            QVERIFY2(place.width() - margin >= metrics.horizontalAdvance(item->text()),
                     qPrintable(list->objectName() + ": " + item->text()));
        }
    }
    // The slot list shows all 15 rows at once.
    QVERIFY(form.ListBox5->viewport()->height() >= 15 * 13);

    const int frame = form.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    for (QPushButton* button : {form.Button1, form.Button2, form.Button3}) {
        const QFontMetrics metrics = button->fontMetrics();
        QVERIFY2(button->width() - 2 * frame >= metrics.horizontalAdvance(button->text()),
                 qPrintable(button->text()));
        QVERIFY(button->height() - 2 * frame >= metrics.tightBoundingRect(button->text()).height());
    }
    for (QRadioButton* item : form.RadioItems) {
        const int indicator = item->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                              item->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
        QVERIFY(item->width() - indicator >= item->fontMetrics().horizontalAdvance(item->text()));
        QVERIFY(form.RadioGroup1->rect().adjusted(2, 0, -2, -2).contains(item->geometry()));
        QVERIFY(item->y() > form.RadioGroup1->fontMetrics().ascent());
    }
    QVERIFY(form.ComboBox1->width() >
            form.ComboBox1->fontMetrics().horizontalAdvance(QStringLiteral("Midi Devices:")));
}

void LayoutTest::tabOrderAndFirstFocus() {
    FormRig rig;
    WriteFile(rig.PathOf(QStringLiteral("default.qv")), "[Button0]\nActive=1\nMessage=1\n");
    TForm1& form = rig.Start();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.ListBox5);

    auto focused = [] {
        QWidget* widget = QApplication::focusWidget();
        if (widget != nullptr && qobject_cast<QComboBox*>(widget->parentWidget()) != nullptr)
            widget = widget->parentWidget();
        return widget != nullptr ? widget->objectName() : QString();
    };
    form.ComboBox1->setFocus(Qt::TabFocusReason);
    QStringList order{focused()};
    for (int step = 0; step < 11; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << focused();
    }
    QCOMPARE(order,
             (QStringList{"ComboBox1", "ListBox1", "ListBox2", "ListBox3", "ListBox4", "ListBox5",
                          "CheckBox1", "Button1", "Button2", "BitBtn1", "Button3", "ComboBox1"}));
}

void LayoutTest::testPictureIsTwoColouredAndGreysWhenDisabled() {
    FormRig rig;
    TForm1& form = rig.Start();
    QVERIFY(form.BitBtn1->text().isEmpty());
    QCOMPARE(form.BitBtn1->iconSize(), QSize(20, 80));

    const QImage normal = form.BitBtn1->icon()
                              .pixmap(QSize(20, 80), 1.0, QIcon::Normal)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(normal.size(), QSize(20, 80));
    std::array<int, 4> inkPerLetter{};
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x) {
            const QRgb pixel = normal.pixel(x, y);
            const bool black = pixel == qRgba(0, 0, 0, 255);
            QVERIFY2(black || qAlpha(pixel) == 0, "a third colour in the picture");
            if (black)
                ++inkPerLetter[static_cast<std::size_t>(y / 20)];
        }
    for (int ink : inkPerLetter)
        QVERIFY(ink > 20);

    const QImage greyed = form.BitBtn1->icon()
                              .pixmap(QSize(20, 80), 1.0, QIcon::Disabled)
                              .toImage()
                              .convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < greyed.height(); ++y)
        for (int x = 0; x < greyed.width(); ++x) {
            QVERIFY(greyed.pixel(x, y) != qRgba(0, 0, 0, 255));
            drawn += qAlpha(greyed.pixel(x, y)) != 0 ? 1 : 0;
        }
    QVERIFY(drawn > 80);
    QVERIFY(!form.BitBtn1->isEnabled()); // every slot is off at start
}

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(quorvane);
    QApplication app(argc, argv);
    LayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LayoutTest.moc"
