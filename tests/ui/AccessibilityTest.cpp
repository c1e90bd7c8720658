// What a screen reader is told about the main window's and the About box's controls, read back
// through Qt's accessibility interfaces as a screen reader (Orca, over AT-SPI) gets it.

#include "UiFixture.h"
#include "core/MessageKind.h"
#include "ui/AboutBox.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// The text comes from the interface Qt would hand to an assistive tool, not from the widget's own
// properties. A widget without an interface yields a visible text instead of an empty one, so a
// failed name comparison says what went wrong.
QString Said(QWidget* widget, QAccessible::Text what) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(what) : QStringLiteral("(no interface)");
}

// Searches the whole tree below parent by object name. A missing control ends the test program
// through qFatal, which is why callers use the result without a null check.
QWidget* Named(QWidget& parent, const char* name) {
    auto* widget = parent.findChild<QWidget*>(QString::fromLatin1(name));
    if (widget == nullptr)
        qFatal("no control named %s", name);
    return widget;
}

} // namespace

// Nothing here drives the controls with input: a test builds the window or box, finds controls by
// object name and compares what their accessible interfaces say. The object names are therefore
// part of what these tests rely on, and renaming a control breaks them.
class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void mainWindowControlsHaveNamesAndDescriptions_data();
    void mainWindowControlsHaveNamesAndDescriptions();
    void valueListsAreNamedAfterTheirCaptions();
    void captionsAreLabelsOfTheirControls();
    void aboutBoxSaysWhatItsLinksDo();
};

void AccessibilityTest::mainWindowControlsHaveNamesAndDescriptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("described");
    // The control field is an object name and serves as the row's tag as well; the test function
    // reads it back from there, so no column carries it.
    const struct {
        const char* control;
        const char* name;
        // False leaves the description unchecked; it does not demand that there is none.
        bool described;
    } controls[] = {
        {"slotList", "Buttons Mapping", true},
        {"testButton", "Test: send the selected button's message", false},
        {"deviceBox", "MIDI output device", true},
        {"activeBox", "Active", true},
        {"kindList", "MIDI message", true},
        {"channelList", "Channel", true},
        {"data1List", "Note", true},
        {"data2List", "Velocity", true},
        {"indicator", "Button held on the pedals", true},
        {"loadButton", "Load Preset", true},
        {"saveButton", "Save Preset", true},
        {"aboutButton", "About", true},
    };
    for (const auto& c : controls)
        QTest::newRow(c.control) << QString::fromUtf8(c.name) << c.described;
}

void AccessibilityTest::mainWindowControlsHaveNamesAndDescriptions() {
    QFETCH(QString, name);
    QFETCH(bool, described);
    ProgramRig rig;
    MainWindow& window = rig.Start();
    // The data row's tag is the object name to look up.
    QWidget* control = Named(window, QTest::currentDataTag());
    // An editable box is named through its edit field, where the typing goes.
    if (auto* box = qobject_cast<QComboBox*>(control))
        control = box->lineEdit();
    // For a combo box this now asks the edit field, so both name and description have to be set
    // there.
    QCOMPARE(Said(control, QAccessible::Name), name);
    if (described)
        QVERIFY2(!Said(control, QAccessible::Description).isEmpty(), QTest::currentDataTag());
}

void AccessibilityTest::valueListsAreNamedAfterTheirCaptions() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const struct {
        MessageKind kind;
        const char* data1;
        const char* data2;
    } kinds[] = {{MessageKind::Controller, "Number", "Value"},
                 {MessageKind::Program, "Number", "Second value, unused by Program Change"},
                 {MessageKind::NoteOff, "Note", "Velocity"}};
    for (const auto& k : kinds) {
        // Writing to the assignments goes past the window, so ShowSelectedSlot must follow before
        // the names are read. Slot 0 is the one selected after the start.
        rig.state.assignments.Set(0, Assignment{.kind = KindByte(k.kind)});
        window.ShowSelectedSlot();
        // The names have to change with the kind: a Controller's first value is "Number", a Note
        // Off's is "Note". Program Change, whose second caption is empty on screen, still needs a
        // spoken name for the greyed list.
        QCOMPARE(Said(Named(window, "data1List"), QAccessible::Name), QString(k.data1));
        QCOMPARE(Said(Named(window, "data2List"), QAccessible::Name), QString(k.data2));
    }
}

void AccessibilityTest::captionsAreLabelsOfTheirControls() {
    ProgramRig rig;
    MainWindow& window = rig.Start();
    const struct {
        const char* caption;
        const char* control;
    } pairs[] = {{"slotListCaption", "slotList"}, {"activeCaption", "activeBox"},
                 {"kindCaption", "kindList"},     {"channelCaption", "channelList"},
                 {"data1Caption", "data1List"},   {"data2Caption", "data2List"}};
    for (const auto& p : pairs) {
        // The relation is read from the caption's side: Labelled asks for the objects that this
        // caption labels.
        QAccessibleInterface* caption =
            QAccessible::queryAccessibleInterface(Named(window, p.caption));
        QVERIFY(caption != nullptr);
        bool labels = false;
        // A caption may have several relations, so one match among them is enough.
        for (const auto& [other, relation] : caption->relations(QAccessible::Labelled))
            labels |= other->object() == Named(window, p.control);
        QVERIFY2(labels, p.caption);
    }
}

void AccessibilityTest::aboutBoxSaysWhatItsLinksDo() {
    QWidget owner;
    // The callback takes the link's address and does nothing here, so no browser or mail program
    // can start.
    AboutBox box(&owner, [](const QUrl&) {});
    QCOMPARE(Said(Named(box, "okButton"), QAccessible::Name), QStringLiteral("Ok"));
    QVERIFY(!Said(Named(box, "okButton"), QAccessible::Description).isEmpty());
    QCOMPARE(Said(Named(box, "thanksHeading"), QAccessible::Name), QStringLiteral("Thanks to:"));
    QCOMPARE(Said(Named(box, "qtLink"), QAccessible::Description),
             QStringLiteral("Link: opens https://www.qt.io in the web browser"));
    QCOMPARE(Said(Named(box, "mailLink"), QAccessible::Description),
             QStringLiteral("Link: writes a mail to the author"));
    // Covers labels not listed by name above, so a label added later without a name fails here,
    // with its object name in the message.
    for (QLabel* line : box.findChildren<QLabel*>())
        QVERIFY2(!Said(line, QAccessible::Name).isEmpty(), qPrintable(line->objectName()));
}

int main(int argc, char** argv) {
    // Resources linked in from a static library need this explicit registration, and it has to run
    // before anything loads them.
    Q_INIT_RESOURCE(quorvane);
    QApplication app(argc, argv);
    AccessibilityTest test;
    // The exit code is the number of failed tests, so zero means success.
    return QTest::qExec(&test, argc, argv);
}

#include "AccessibilityTest.moc"
