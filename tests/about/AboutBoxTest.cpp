/*
 * Drives a real AboutBox over a throwaway main window and checks its layout, its placement on
 * screen, how it closes and what its links open. init() builds a fresh window and box for each
 * test or data row, and the box gets a callback that records URLs in opened_ instead of launching
 * anything. ShowModal() blocks, so a test that needs the open box queues its work on a zero timer
 * first, mostly through WhileShown(), and looks at the captured results after the call returns.
 * Widgets are found by object name, so those names are part of what the tests depend on.
 */
#include "ui/AboutBox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <vector>

using quorvane::AboutBox;

namespace {

// Stops the whole program on a missing name, so callers can use the result without a null check.
// QVERIFY would not do here: it leaves the function with a plain return, which a function
// returning a pointer cannot have.
QLabel* Line(AboutBox& box, const char* name) {
    auto* line = box.findChild<QLabel*>(QString::fromLatin1(name));
    if (line == nullptr)
        qFatal("no line named %s", name);
    return line;
}

// Looked up anew on each call, because init() replaces the box between tests and a kept pointer
// would dangle.
QPushButton* OkButton(AboutBox& box) {
    return box.findChild<QPushButton*>(QStringLiteral("okButton"));
}

// The fit and overlap checks in linesShowInFull() cover just the labels named here, so a label
// added to the box has to be added to this list as well to be checked.
QList<QLabel*> AllLabels(AboutBox& box) {
    QList<QLabel*> lines;
    for (const char* name : {"titleLine", "pollingLine", "mailLink", "authorLine", "creditsLine",
                             "subtitleLine", "qtLink", "rtmidiLink", "sdlLink", "thanksHeading"})
        lines.push_back(Line(box, name));
    return lines;
}

// Runs `whileOpen` once the modal box is showing, then closes it with Ok if still open.
void WhileShown(AboutBox& box, const std::function<void()>& whileOpen) {
    bool ran = false;
    // Queued before ShowModal(), since nothing after that call runs until the box closes; the
    // timer fires inside the modal event loop. Capturing locals by reference works because they
    // outlive that loop. With the box as context object, the timer is dropped if the box is
    // destroyed first.
    QTimer::singleShot(0, &box, [&] {
        QTRY_VERIFY(box.isVisible());
        ran = true;
        whileOpen();
        // The callback may have closed the box itself; otherwise this click is what lets
        // ShowModal() return.
        if (box.isVisible())
            OkButton(box)->click();
    });
    box.ShowModal();
    // Catches a showing that ended before the callback ran, which would leave the caller comparing
    // untouched variables. A failed check returns from this helper alone, so the calling test
    // still goes on to its own checks, though it is already marked as failed.
    QVERIFY(ran);
    QVERIFY(!box.isVisible());
}

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

private:
    QWidget* mainWindow_ = nullptr;
    AboutBox* box_ = nullptr;
    // Filled by the callback given to the box, in click order. A test that expects no link to open
    // checks that it is empty.
    std::vector<QUrl> opened_;

private slots:
    void init() {
        mainWindow_ = new QWidget;
        mainWindow_->setGeometry(300, 200, 551, 258);
        mainWindow_->show();
        box_ = new AboutBox(mainWindow_, [this](const QUrl& url) { opened_.push_back(url); });
        opened_.clear();
    }

    // Runs after each test or data row. Clearing box_ matters as much as clearing mainWindow_: the
    // box is a child and dies with its parent, so deleting it separately would be a double delete.
    void cleanup() {
        delete mainWindow_; // owns the box
        mainWindow_ = nullptr;
        box_ = nullptr;
    }

    void formIsAFixedDialogWithOnlyATitle() {
        QCOMPARE(box_->windowTitle(), QString("About"));
        QCOMPARE(box_->size(), QSize(183, 241));
        // Equal minimum and maximum sizes are what keep the user from resizing the box.
        QCOMPARE(box_->minimumSize(), QSize(183, 241));
        QCOMPARE(box_->maximumSize(), QSize(183, 241));
        const Qt::WindowFlags flags = box_->windowFlags();
        // CustomizeWindowHint switches off the window manager's default decorations, so just the
        // hints named explicitly remain: here the title, without system menu, close, minimise or
        // maximise buttons.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));
        // The box has a parent widget, so this makes sure it is still a top-level window and not
        // drawn inside the main window.
        QVERIFY(box_->isWindow());
    }

    void linesHaveTheirPlacesSizesAndColours() {
        QCOMPARE(Line(*box_, "titleLine")->geometry(), QRect(0, 0, 183, 24));
        QVERIFY(Line(*box_, "titleLine")->alignment().testFlag(Qt::AlignHCenter));
        QCOMPARE(Line(*box_, "titleLine")->font().pixelSize(), 19);
        QCOMPARE(Line(*box_, "titleLine")->palette().color(QPalette::WindowText),
                 QColor(0, 128, 0));
        QCOMPARE(Line(*box_, "authorLine")->font().pixelSize(), 13);
        QCOMPARE(Line(*box_, "thanksHeading")->font().pixelSize(), 13);
        QCOMPARE(Line(*box_, "thanksHeading")->text(), QString("Thanks to:"));
        QCOMPARE(Line(*box_, "thanksHeading")->palette().color(QPalette::WindowText),
                 QColor(0, 0, 0));
        QCOMPARE(Line(*box_, "mailLink")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        for (QLabel* link : {Line(*box_, "mailLink"), Line(*box_, "qtLink"),
                             Line(*box_, "rtmidiLink"), Line(*box_, "sdlLink")}) {
            QVERIFY2(link->font().underline(), qPrintable(link->objectName()));
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        }
        for (QLabel* plain : {Line(*box_, "titleLine"), Line(*box_, "pollingLine"),
                              Line(*box_, "authorLine"), Line(*box_, "creditsLine"),
                              Line(*box_, "subtitleLine"), Line(*box_, "thanksHeading")})
            QVERIFY2(!plain->font().underline(), qPrintable(plain->objectName()));
        QCOMPARE(Line(*box_, "mailLink")->text(), QString::fromUtf8(QUORVANE_AUTHOR_MAIL));
        QCOMPARE(Line(*box_, "authorLine")->text(), QString::fromUtf8(QUORVANE_AUTHOR_NAME));
        QVERIFY(Line(*box_, "qtLink")->text().contains("Qt"));
        QVERIFY(Line(*box_, "rtmidiLink")->text().contains("RtMidi"));
        QVERIFY(Line(*box_, "sdlLink")->text().contains("DirectMedia"));

        // Each line at its own height: the upper ones centred under the title, the others at
        // their own left edge (or centred, should their text crowd the right edge).
        for (QLabel* centred : {Line(*box_, "subtitleLine"), Line(*box_, "authorLine"),
                                Line(*box_, "mailLink"), Line(*box_, "thanksHeading")}) {
            // 91 is the centre of a 183-pixel box as QRect counts it: (0 + 182) / 2. The pixel of
            // tolerance is for rounding: a label 100 wide at x = 41 covers 41 to 140, and its
            // centre comes out as 90.
            QVERIFY2(std::abs(centred->geometry().center().x() - 91) <= 1,
                     qPrintable(centred->objectName()));
        }
        // A left of -1 marks a line that is centred and was checked above, so that just its height
        // is compared here.
        const struct {
            QLabel* label;
            int left;
            int top;
        } lines[] = {{Line(*box_, "subtitleLine"), -1, 32}, {Line(*box_, "authorLine"), -1, 48},
                     {Line(*box_, "mailLink"), -1, 64},     {Line(*box_, "thanksHeading"), -1, 88},
                     {Line(*box_, "creditsLine"), 8, 112},  {Line(*box_, "qtLink"), 8, 128},
                     {Line(*box_, "rtmidiLink"), 8, 144},   {Line(*box_, "sdlLink"), 8, 160},
                     {Line(*box_, "pollingLine"), 16, 192}};
        for (const auto& line : lines) {
            QCOMPARE(line.label->y(), line.top);
            if (line.left < 0)
                continue;
            // A text that would crowd the right edge at its own left edge is centred.
            if (line.left + line.label->width() > 175)
                QVERIFY2(std::abs(line.label->geometry().center().x() - 91) <= 1,
                         qPrintable(line.label->objectName()));
            else
                QCOMPARE(line.label->x(), line.left);
        }
        QCOMPARE(OkButton(*box_)->geometry(), QRect(48, 216, 81, 17));
        QCOMPARE(OkButton(*box_)->text(), QString("Ok"));
        QVERIFY(OkButton(*box_)->isDefault());
    }

    // With no other child taking focus, key presses in the open box go to Ok, which
    // okEnterAndSpaceClose() builds on.
    void okButtonIsTheOnlyFocusableControl() {
        for (QWidget* child : box_->findChildren<QWidget*>())
            if (child != OkButton(*box_))
                QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
        QVERIFY(OkButton(*box_)->focusPolicy() != Qt::NoFocus);
    }

    // Every period the capture takes (1000 ms at most) shows at the line's own size, the box
    // widened for it where the font needs it; only a longer text is narrowed. The box keeps its
    // own width where the line fits.
    void linesShowInFull_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::int32_t>("period");
        QTest::addColumn<QString>("polling");
        // Tells whether the polling line must keep its normal font, with the box growing if
        // needed, or is expected to be condensed.
        QTest::addColumn<bool>("ownSize");
        QTest::newRow("period 2") << "Quorvane v1.1a" << 2 << "Gameport polling period: 2 ms"
                                  << true;
        QTest::newRow("period 20")
            << "Quorvane v1.1a" << 20 << "Gameport polling period: 20 ms" << true;
        QTest::newRow("period 1000")
            << "Quorvane v1.1a" << 1000 << "Gameport polling period: 1000 ms" << true;
        // The largest 32-bit value gives ten digits, the longest text a positive period can
        // produce.
        QTest::newRow("largest period") << "Quorvane v1.1a" << std::int32_t{2147483647}
                                        << "Gameport polling period: 2147483647 ms" << false;
    }

    void linesShowInFull() {
        QFETCH(QString, title);
        QFETCH(std::int32_t, period);
        QFETCH(QString, polling);
        QFETCH(bool, ownSize);
        // Both setters are called before any measuring, because the polling text can change the
        // width of the box, and the title and button positions are then compared with that new
        // width.
        box_->SetTitleLine(title);
        box_->SetPollingPeriod(period);
        QCOMPARE(Line(*box_, "titleLine")->text(), title);
        QCOMPARE(Line(*box_, "pollingLine")->text(), polling);
        if (ownSize) {
            const QFont font = Line(*box_, "pollingLine")->font();
            QCOMPARE(font.pixelSize(), 11);
            QVERIFY(font.stretch() != QFont::Condensed);
        } else {
            // Narrowed no further than it must be: condensed, and one pixel larger, it would not
            // fit.
            const QFont shown = Line(*box_, "pollingLine")->font();
            QCOMPARE(shown.stretch(), int(QFont::Condensed));
            // At 11 pixels condensing alone was enough and there is no larger size to try. Below
            // that, the next size up has to overflow the box; at 9 pixels, for example, the probe
            // is measured at 10.
            if (shown.pixelSize() < 11) {
                QFont larger = shown;
                larger.setPixelSize(shown.pixelSize() + 1);
                // Measured with a real label and adjustSize(), so that the width includes whatever
                // a QLabel adds around its text.
                QLabel probe(polling);
                probe.setFont(larger);
                probe.adjustSize();
                QVERIFY2(probe.width() > box_->width(), qPrintable(QString::number(probe.width())));
            }
        }
        // The credits line lends its font as the normal one, because the polling line's own font
        // may have been condensed by now and would measure too narrow.
        const QFontMetrics own(Line(*box_, "creditsLine")->font());
        if (own.horizontalAdvance(polling) < 183)
            QCOMPARE(box_->size(), QSize(183, 241));
        else if (ownSize) // widened: the line as far in from either edge as the links' left edge
            QCOMPARE(Line(*box_, "pollingLine")->x(), 8);
        QCOMPARE(box_->height(), 241);
        QCOMPARE(Line(*box_, "titleLine")->width(), box_->width());
        // The tolerance covers the button's resting place: at x = 48 and 81 wide its centre is (48
        // + 128) / 2 = 88, while 183 / 2 gives 91, exactly 3 apart.
        QVERIFY(std::abs(OkButton(*box_)->geometry().center().x() - box_->width() / 2) <= 3);

        const QRect client = box_->rect();
        const QList<QLabel*> labels = AllLabels(*box_);
        for (QLabel* label : labels) {
            const QFontMetrics metrics(label->font());
            const QString name = label->objectName();
            // Width and height are compared with the metrics of the label's current font, so a
            // condensed line is measured as it is shown and clipped text is caught.
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()), qPrintable(name));
            QVERIFY2(label->height() >= metrics.height(), qPrintable(name));
            QVERIFY2(client.contains(label->geometry()), qPrintable(name));
            QVERIFY2(!label->text().isEmpty(), qPrintable(name));
        }
        // Lines one under the other must not paint over each other.
        for (qsizetype i = 0; i < labels.size(); ++i) {
            // Starting at i + 1 tests each pair once. Rectangles that merely touch do not
            // intersect: a line at y = 32 that is 16 high ends at row 47 and leaves row 48 to the
            // next.
            for (qsizetype j = i + 1; j < labels.size(); ++j) {
                QVERIFY2(!labels[i]->geometry().intersects(labels[j]->geometry()),
                         qPrintable(labels[i]->objectName() + " / " + labels[j]->objectName()));
            }
        }
        QVERIFY(!OkButton(*box_)->geometry().intersects(Line(*box_, "pollingLine")->geometry()));
    }

    // Wherever the box stood before.
    void firstShowingIsCentredOverTheMainWindow() {
        mainWindow_->setGeometry(300, 200, 551, 258);
        // A position set beforehand must not count as a remembered one. Without window frames the
        // owner's centre is (575, 328), which puts the box near (484, 208), far from this point.
        box_->move(20, 30);
        QRect owner;
        QRect shownAt;
        WhileShown(*box_, [&] {
            // Both frames are read while the box is open, so that they describe the same moment,
            // with any decorations the window system has added.
            owner = mainWindow_->frameGeometry();
            shownAt = box_->frameGeometry();
        });
        QVERIFY2((shownAt.center() - owner.center()).manhattanLength() <= 2,
                 qPrintable(QString("box centre %1,%2 owner centre %3,%4")
                                .arg(shownAt.center().x())
                                .arg(shownAt.center().y())
                                .arg(owner.center().x())
                                .arg(owner.center().y())));
    }

    void centringStopsAtTheScreenEdge() {
        // The box is larger than this window, so plain centring would give negative coordinates:
        // without frames, about 49 - 91 = -42 across and 49 - 120 = -71 down. The expected result
        // is the screen's corner.
        mainWindow_->setGeometry(0, 0, 100, 100);
        QPoint shownAt;
        WhileShown(*box_, [&] { shownAt = box_->frameGeometry().topLeft(); });
        QCOMPARE(shownAt, QPoint(0, 0));
    }

    void laterShowingsKeepWhereItWasClosed() {
        WhileShown(*box_, [&] { box_->move(40, 30); });
        // Moving the owner between the showings separates the two outcomes: a box centred again
        // would follow it, a box that remembers its place stays at (40, 30).
        mainWindow_->move(500, 400);
        QPoint shownAt;
        WhileShown(*box_, [&] { shownAt = box_->frameGeometry().topLeft(); });
        QCOMPARE(shownAt, QPoint(40, 30));
    }

    void okEnterAndSpaceClose_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("mouse on Ok") << 0;
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void okEnterAndSpaceClose() {
        QFETCH(int, key);
        bool closedByUs = false;
        // WhileShown() is not used here because it clicks Ok itself if the box is still open,
        // which would hide a key that does nothing.
        QTimer::singleShot(0, box_, [&] {
            QTRY_VERIFY(box_->isVisible());
            QCOMPARE(box_->focusWidget(), OkButton(*box_));
            if (key == 0)
                QTest::mouseClick(OkButton(*box_), Qt::LeftButton);
            else
                QTest::keyClick(box_->focusWidget(), Qt::Key(key));
            // Read right after the input and before the fallback below, so it is true only if the
            // click or key itself closed the box.
            closedByUs = !box_->isVisible();
            if (!closedByUs)
                box_->hide(); // let the test end; the check below fails
        });
        box_->ShowModal();
        QVERIFY(closedByUs);
        QVERIFY(opened_.empty());
    }

    void linksOpenTheirTargetAndLeaveTheBoxOpen_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("target");
        QTest::newRow("Qt") << "qtLink"
                            << "https://www.qt.io";
        QTest::newRow("RtMidi") << "rtmidiLink"
                                << "https://www.music.mcgill.ca/~gary/rtmidi/";
        QTest::newRow("SDL") << "sdlLink"
                             << "https://www.libsdl.org";
        // The mail row has no fixed target, because its URL depends on the author macros set by
        // the build; the test assembles the expected parts itself.
        QTest::newRow("mail") << "mailLink" << QString();
    }

    void linksOpenTheirTargetAndLeaveTheBoxOpen() {
        QFETCH(QString, label);
        QFETCH(QString, target);
        auto* link = box_->findChild<QLabel*>(label);
        QVERIFY(link != nullptr);
        bool stayedOpen = false;
        WhileShown(*box_, [&] {
            QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
            // Has to be read inside the callback: WhileShown() clicks Ok right after it, and by
            // the time it returns the box is hidden in any case.
            stayedOpen = box_->isVisible();
        });
        QVERIFY(stayedOpen);
        QCOMPARE(opened_.size(), std::size_t(1));
        const QUrl url = opened_.front();
        if (!target.isEmpty()) {
            QCOMPARE(url, QUrl(target));
            return;
        }
        // A new message to "Author <address>" with the subject "Quorvane".
        const QString name = QString::fromUtf8(QUORVANE_AUTHOR_NAME);
        const QString mail = QString::fromUtf8(QUORVANE_AUTHOR_MAIL);
        QCOMPARE(url.scheme(), QString("mailto"));
        // Compared in decoded form, so that the spaces and angle brackets can be written plainly
        // whatever escaping the URL uses.
        QCOMPARE(url.path(QUrl::FullyDecoded), name + " <" + mail + ">");
        QCOMPARE(url.query(QUrl::FullyDecoded), QString("subject=Quorvane"));
        // The exact escaped form is spelled out for the default macro values alone; a build with
        // other values relies on the decoded checks above.
        if (name == "The Quorvane project" && mail == "quorvane@localhost") {
            QCOMPARE(url.toEncoded(),
                     QByteArray("mailto:The%20Quorvane%20project%20%3Cquorvane@localhost%3E"
                                "?subject=Quorvane"));
        }
    }

    void otherClicksOpenNothing() {
        WhileShown(*box_, [&] {
            for (QLabel* label : {Line(*box_, "titleLine"), Line(*box_, "pollingLine"),
                                  Line(*box_, "authorLine"), Line(*box_, "creditsLine"),
                                  Line(*box_, "subtitleLine"), Line(*box_, "thanksHeading")})
                QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
            // Right button on a link, and a press that leaves the link before its release.
            QTest::mouseClick(Line(*box_, "qtLink"), Qt::RightButton, {},
                              Line(*box_, "qtLink")->rect().center());
            QTest::mousePress(Line(*box_, "rtmidiLink"), Qt::LeftButton, {},
                              Line(*box_, "rtmidiLink")->rect().center());
            // The position is relative to the label, so (-5, -5) lies outside it, up and to the
            // left. A link that opened on the press, or on a release anywhere, would fail here.
            QTest::mouseRelease(Line(*box_, "rtmidiLink"), Qt::LeftButton, {}, QPoint(-5, -5));
            QVERIFY(box_->isVisible());
        });
        QVERIFY(opened_.empty());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Qt needs this explicit call when resources are linked in from a static library, as the
    // linker may otherwise drop their registration. It comes before any box is built.
    Q_INIT_RESOURCE(quorvane);
    AboutBoxTest test;
    // qExec() returns the number of failed tests, which becomes the exit code, so zero means
    // success.
    return QTest::qExec(&test, argc, argv);
}

#include "AboutBoxTest.moc"
