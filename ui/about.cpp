#include "ui/about.h"

#include "core/AppInfo.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <utility>

namespace quorvane {

namespace {

constexpr int kClientWidth = 183;
constexpr int kClientHeight = 241;
// A line that would come closer than this to the right edge at its designed place is centred.
constexpr int kRightMargin = 8;
// The upper lines of the design are centred under the title, whatever their text's width.
constexpr int kCentred = -1;
constexpr int kSmallestPixelSize = 6;

const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

UrlOpener& Opener() {
    static UrlOpener opener = [](const QUrl& target) { QDesktopServices::openUrl(target); };
    return opener;
}

void Open(const QUrl& target) {
    if (Opener()) {
        Opener()(target);
    }
}

// The box's designed face where it is installed, otherwise the nearest sans serif face.
QFont DialogFont(int pixelSize) {
    QFont font;
    if (QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"))) {
        font.setFamily(QStringLiteral("MS Sans Serif"));
    } else {
        font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans"),
                          QStringLiteral("Liberation Sans"), QStringLiteral("Noto Sans")});
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

UrlOpener SetUrlOpener(UrlOpener opener) {
    return std::exchange(Opener(), std::move(opener));
}

QUrl AuthorMailTarget() {
    // Name and address are build settings: encode them so any text stays one mail target.
    const QByteArray name = QUrl::toPercentEncoding(QString::fromUtf8(QUORVANE_AUTHOR_NAME));
    const QByteArray mail = QUrl::toPercentEncoding(QString::fromUtf8(QUORVANE_AUTHOR_MAIL), "@");
    return QUrl::fromEncoded("mailto:" + name + "%20%3C" + mail + "%3E?subject=Quorvane",
                             QUrl::StrictMode);
}

TForm2::TForm2(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mainWindow_(mainWindow) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);
    setFont(DialogFont(11));

    Label1 = new QLabel(QString::fromStdString(std::string(AppName)), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(DialogFont(19));
    QPalette titleColours = Label1->palette();
    titleColours.setColor(QPalette::WindowText, kGreen);
    Label1->setPalette(titleColours);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(0, 0, kClientWidth, 24);

    const QColor text = palette().color(QPalette::WindowText);
    Label6 =
        AddLabel("Label6", QStringLiteral("MIDI foot controller"), kCentred, 32, 11, text, false);
    Label4 =
        AddLabel("Label4", QString::fromUtf8(QUORVANE_AUTHOR_NAME), kCentred, 48, 13, text, false);
    Label3 =
        AddLabel("Label3", QString::fromUtf8(QUORVANE_AUTHOR_MAIL), kCentred, 64, 11, kBlue, true);
    Label10 = AddLabel("Label10", QStringLiteral("Thanks to:"), kCentred, 88, 13, kBlack, false);
    Label5 =
        AddLabel("Label5", QStringLiteral("The JACK and ALSA projects"), 8, 112, 11, text, false);
    Label7 = AddLabel("Label7", QStringLiteral("Qt application framework"), 8, 128, 11, text, true);
    Label8 = AddLabel("Label8", QStringLiteral("RtMidi MIDI library"), 8, 144, 11, text, true);
    Label9 = AddLabel("Label9", QStringLiteral("Simple DirectMedia Layer"), 8, 160, 11, text, true);
    Label2 = AddLabel("Label2", QStringLiteral("Gameport polling period: 0 ms"), 16, 192, 11, text,
                      false);

    Button1 = new QPushButton(QStringLiteral("Ok"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(48, 216, 81, 17);
    Button1->setDefault(true);
    Button1->setAutoDefault(true);
    Button1->setFocusPolicy(Qt::StrongFocus);
    Button1->setFocus();
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

QLabel* TForm2::AddLabel(const char* name, const QString& text, int left, int top, int pixelSize,
                         const QColor& colour, bool link) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = DialogFont(pixelSize);
    font.setUnderline(link);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextFormat(Qt::PlainText);
    if (link) {
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
    label->move(left, top);
    PlaceLine(label, font, left);
    return label;
}

// As wide as its text, at its designed left edge unless that would crowd the right edge, in
// which case it is centred.
// A text wider than the whole box (a long author name, a huge period) is narrowed, then made
// smaller, rather than cut.
void TForm2::PlaceLine(QLabel* label, QFont font, int left) {
    label->setFont(font);
    label->adjustSize();
    if (label->width() > kClientWidth) {
        font.setStretch(QFont::Condensed);
        label->setFont(font);
        label->adjustSize();
    }
    while (label->width() > kClientWidth && font.pixelSize() > kSmallestPixelSize) {
        font.setPixelSize(font.pixelSize() - 1);
        label->setFont(font);
        label->adjustSize();
    }
    const int width = label->width();
    if (left == kCentred || left + width > kClientWidth - kRightMargin) {
        left = std::max(0, (kClientWidth - width) / 2);
    }
    label->move(left, label->y());
}

void TForm2::SetTitleLine(const QString& text) {
    Label1->setText(text);
}

void TForm2::SetPollingLine(const QString& text) {
    Label2->setText(text);
    PlaceLine(Label2, DialogFont(11), 16);
}

void TForm2::ShowModal() {
    if (isVisible()) {
        // Asked again while open (from the tray menu): bring the open box forward.
        raise();
        activateWindow();
        return;
    }
    if (!placed_) {
        // Centred over the main window the first time; afterwards where it was closed.
        const QRect owner = mainWindow_ ? mainWindow_->frameGeometry() : QRect();
        QSize own = frameGeometry().size();
        if (own == size() && mainWindow_) {
            // Not shown yet, so its frame is unknown: reckon with one like the main window's.
            own += owner.size() - mainWindow_->size();
        }
        const int left = owner.x() + (owner.width() - own.width()) / 2;
        const int top = owner.y() + (owner.height() - own.height()) / 2;
        move(std::max(0, left), std::max(0, top));
        placed_ = true;
    }
    Button1->setFocus();
    exec();
}

void TForm2::Button1Click() {
    accept();
}

void TForm2::Label3Click() {
    Open(AuthorMailTarget());
}

void TForm2::Label7Click() {
    Open(QUrl(QStringLiteral("https://www.qt.io")));
}

void TForm2::Label8Click() {
    Open(QUrl(QStringLiteral("https://www.music.mcgill.ca/~gary/rtmidi/")));
}

void TForm2::Label9Click() {
    Open(QUrl(QStringLiteral("https://www.libsdl.org")));
}

// A link opens on a left-button release over the label that took the press.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label == nullptr) {
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            pressed_ = label;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool click = mouse->button() == Qt::LeftButton && pressed_ == label &&
                           label->rect().contains(mouse->position().toPoint());
        pressed_ = nullptr;
        if (click) {
            if (label == Label3) {
                Label3Click();
            } else if (label == Label7) {
                Label7Click();
            } else if (label == Label8) {
                Label8Click();
            } else if (label == Label9) {
                Label9Click();
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quorvane
