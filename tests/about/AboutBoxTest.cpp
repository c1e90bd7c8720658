#include "ui/about.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <vector>

using quorvane::TForm2;

namespace {

QList<QLabel*> AllLabels(TForm2& box) {
    return {box.Label1, box.Label2, box.Label3, box.Label4, box.Label5,
            box.Label6, box.Label7, box.Label8, box.Label9, box.Label10};
}

// Runs `whileOpen` once the modal box is showing, then closes it with Ok if still open.
void WhileShown(TForm2& box, const std::function<void()>& whileOpen) {
    bool ran = false;
    QTimer::singleShot(0, &box, [&] {
        QTRY_VERIFY(box.isVisible());
        ran = true;
        whileOpen();
        if (box.isVisible()) {
            box.Button1->click();
        }
    });
    box.ShowModal();
    QVERIFY(ran);
    QVERIFY(!box.isVisible());
}

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

private:
    QWidget* mainWindow_ = nullptr;
    TForm2* box_ = nullptr;
    std::vector<QUrl> opened_;
    quorvane::UrlOpener previous_;

private slots:
    void init() {
        mainWindow_ = new QWidget;
        mainWindow_->setGeometry(300, 200, 551, 258);
        mainWindow_->show();
        box_ = new TForm2(mainWindow_);
        opened_.clear();
        previous_ = quorvane::SetUrlOpener([this](const QUrl& url) { opened_.push_back(url); });
    }

    void cleanup() {
        quorvane::SetUrlOpener(previous_);
        delete mainWindow_; // owns the box
        mainWindow_ = nullptr;
        box_ = nullptr;
    }

    void formIsAFixedDialogWithOnlyATitle() {
        QCOMPARE(box_->windowTitle(), QString("About"));
        QCOMPARE(box_->size(), QSize(183, 241));
        QCOMPARE(box_->minimumSize(), QSize(183, 241));
        QCOMPARE(box_->maximumSize(), QSize(183, 241));
        const Qt::WindowFlags flags = box_->windowFlags();
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinMaxButtonsHint));
        QVERIFY(box_->isWindow());
    }

    void controlsLookAsDesigned() {
        QCOMPARE(box_->Label1->geometry(), QRect(0, 0, 183, 24));
        QVERIFY(box_->Label1->alignment().testFlag(Qt::AlignHCenter));
        QCOMPARE(box_->Label1->font().pixelSize(), 19);
        QCOMPARE(box_->Label1->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        QCOMPARE(box_->Label4->font().pixelSize(), 13);
        QCOMPARE(box_->Label10->font().pixelSize(), 13);
        QCOMPARE(box_->Label10->text(), QString("Thanks to:"));
        QCOMPARE(box_->Label10->palette().color(QPalette::WindowText), QColor(0, 0, 0));
        QCOMPARE(box_->Label3->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        for (QLabel* link : {box_->Label3, box_->Label7, box_->Label8, box_->Label9}) {
            QVERIFY2(link->font().underline(), qPrintable(link->objectName()));
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        }
        for (QLabel* plain : {box_->Label1, box_->Label2, box_->Label4, box_->Label5, box_->Label6,
                              box_->Label10}) {
            QVERIFY2(!plain->font().underline(), qPrintable(plain->objectName()));
        }
        QCOMPARE(box_->Label3->text(), QString::fromUtf8(QUORVANE_AUTHOR_MAIL));
        QCOMPARE(box_->Label4->text(), QString::fromUtf8(QUORVANE_AUTHOR_NAME));
        QVERIFY(box_->Label7->text().contains("Qt"));
        QVERIFY(box_->Label8->text().contains("RtMidi"));
        QVERIFY(box_->Label9->text().contains("DirectMedia"));

        // Each line at its designed height: the upper ones centred under the title, the others
        // at their designed left edge (or centred, should their text crowd the right edge).
        for (QLabel* centred : {box_->Label6, box_->Label4, box_->Label3, box_->Label10}) {
            QVERIFY2(std::abs(centred->geometry().center().x() - 91) <= 1,
                     qPrintable(centred->objectName()));
        }
        const struct {
            QLabel* label;
            int left;
            int top;
        } lines[] = {{box_->Label6, -1, 32},  {box_->Label4, -1, 48}, {box_->Label3, -1, 64},
                     {box_->Label10, -1, 88}, {box_->Label5, 8, 112}, {box_->Label7, 8, 128},
                     {box_->Label8, 8, 144},  {box_->Label9, 8, 160}, {box_->Label2, 16, 192}};
        for (const auto& line : lines) {
            QCOMPARE(line.label->y(), line.top);
            if (line.left >= 0 && line.label->geometry().right() < 175) {
                QCOMPARE(line.label->x(), line.left);
            }
        }
        QCOMPARE(box_->Button1->geometry(), QRect(48, 216, 81, 17));
        QCOMPARE(box_->Button1->text(), QString("Ok"));
        QVERIFY(box_->Button1->isDefault());
    }

    void okButtonIsTheOnlyFocusableControl() {
        for (QWidget* child : box_->findChildren<QWidget*>()) {
            if (child != box_->Button1) {
                QVERIFY2(child->focusPolicy() == Qt::NoFocus, qPrintable(child->objectName()));
            }
        }
        QVERIFY(box_->Button1->focusPolicy() != Qt::NoFocus);
    }

    void linesShowInFull_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("polling");
        QTest::newRow("period 2") << "Quorvane v1.1a"
                                  << "Gameport polling period: 2 ms";
        QTest::newRow("period 20") << "Quorvane v1.1a"
                                   << "Gameport polling period: 20 ms";
        QTest::newRow("period 1000") << "Quorvane v1.1a"
                                     << "Gameport polling period: 1000 ms";
        QTest::newRow("largest period") << "Quorvane v1.1a"
                                        << "Gameport polling period: 2147483647 ms";
    }

    void linesShowInFull() {
        QFETCH(QString, title);
        QFETCH(QString, polling);
        box_->SetTitleLine(title);
        box_->SetPollingLine(polling);
        QCOMPARE(box_->Label1->text(), title);
        QCOMPARE(box_->Label2->text(), polling);

        const QRect client = box_->rect();
        const QList<QLabel*> labels = AllLabels(*box_);
        for (QLabel* label : labels) {
            const QFontMetrics metrics(label->font());
            const QString name = label->objectName();
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()), qPrintable(name));
            QVERIFY2(label->height() >= metrics.height(), qPrintable(name));
            QVERIFY2(client.contains(label->geometry()), qPrintable(name));
            QVERIFY2(!label->text().isEmpty(), qPrintable(name));
        }
        // Lines one under the other must not paint over each other.
        for (qsizetype i = 0; i < labels.size(); ++i) {
            for (qsizetype j = i + 1; j < labels.size(); ++j) {
                QVERIFY2(!labels[i]->geometry().intersects(labels[j]->geometry()),
                         qPrintable(labels[i]->objectName() + " / " + labels[j]->objectName()));
            }
        }
        QVERIFY(!box_->Button1->geometry().intersects(box_->Label2->geometry()));
    }

    void firstShowingIsCentredOverTheMainWindow() {
        mainWindow_->setGeometry(300, 200, 551, 258);
        QRect owner;
        QRect shownAt;
        WhileShown(*box_, [&] {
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
        mainWindow_->setGeometry(0, 0, 100, 100);
        QPoint shownAt;
        WhileShown(*box_, [&] { shownAt = box_->frameGeometry().topLeft(); });
        QCOMPARE(shownAt, QPoint(0, 0));
    }

    void laterShowingsKeepWhereItWasClosed() {
        WhileShown(*box_, [&] { box_->move(40, 30); });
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
        QTimer::singleShot(0, box_, [&] {
            QTRY_VERIFY(box_->isVisible());
            QCOMPARE(box_->focusWidget(), box_->Button1);
            if (key == 0) {
                QTest::mouseClick(box_->Button1, Qt::LeftButton);
            } else {
                QTest::keyClick(box_->focusWidget(), Qt::Key(key));
            }
            closedByUs = !box_->isVisible();
            if (!closedByUs) {
                box_->hide(); // let the test end; the check below fails
            }
        });
        box_->ShowModal();
        QVERIFY(closedByUs);
        QVERIFY(opened_.empty());
    }

    void linksOpenTheirTargetAndLeaveTheBoxOpen_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("target");
        QTest::newRow("Qt") << "Label7"
                            << "https://www.qt.io";
        QTest::newRow("RtMidi") << "Label8"
                                << "https://www.music.mcgill.ca/~gary/rtmidi/";
        QTest::newRow("SDL") << "Label9"
                             << "https://www.libsdl.org";
        QTest::newRow("mail") << "Label3" << QString();
    }

    void linksOpenTheirTargetAndLeaveTheBoxOpen() {
        QFETCH(QString, label);
        QFETCH(QString, target);
        auto* link = box_->findChild<QLabel*>(label);
        QVERIFY(link != nullptr);
        bool stayedOpen = false;
        WhileShown(*box_, [&] {
            QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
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
        QCOMPARE(url.path(QUrl::FullyDecoded), name + " <" + mail + ">");
        QCOMPARE(url.query(QUrl::FullyDecoded), QString("subject=Quorvane"));
        if (name == "The Quorvane project" && mail == "quorvane@localhost") {
            QCOMPARE(url.toEncoded(),
                     QByteArray("mailto:The%20Quorvane%20project%20%3Cquorvane@localhost%3E"
                                "?subject=Quorvane"));
        }
    }

    void otherClicksOpenNothing() {
        WhileShown(*box_, [&] {
            for (QLabel* label : {box_->Label1, box_->Label2, box_->Label4, box_->Label5,
                                  box_->Label6, box_->Label10}) {
                QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
            }
            // Right button on a link, and a press that leaves the link before its release.
            QTest::mouseClick(box_->Label7, Qt::RightButton, {}, box_->Label7->rect().center());
            QTest::mousePress(box_->Label8, Qt::LeftButton, {}, box_->Label8->rect().center());
            QTest::mouseRelease(box_->Label8, Qt::LeftButton, {}, QPoint(-5, -5));
            QVERIFY(box_->isVisible());
        });
        QVERIFY(opened_.empty());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(quorvane);
    AboutBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AboutBoxTest.moc"
