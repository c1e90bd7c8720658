#include "ui/AboutBox.h"

#include "core/AppInfo.h"
#include "core/CapturePeriod.h"
#include "ui/Appearance.h"
#include "ui/QtText.h"
#include "ui/UserTexts.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>

namespace quorvane {

namespace {

constexpr int kClientWidth = 183;
constexpr int kClientHeight = 241;
// A line that would come closer than this to the right edge at its own left edge is centred.
constexpr int kRightMargin = 8;
// The upper lines are centred under the title, whatever their text's width.
constexpr int kCentred = -1;
constexpr int kSmallestPixelSize = 6;
constexpr int kPollingLineLeft = 16;
// The Ok button's left edge, on a box of its own width.
constexpr int kOkButtonLeft = 48;
// Room on either side of a polling line that widens the box.
constexpr int kSideMargin = 8;
// The box's plain lines, as the main window's text.
constexpr int kLinePixelSize = 11;

const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kBlack(0, 0, 0);

// A property of each link line: the target it opens.
constexpr const char* kLinkTarget = "linkTarget";

} // namespace

void AboutBox::OpenWithDesktop(const QUrl& target) {
    QDesktopServices::openUrl(target);
}

QUrl AuthorMailTarget() {
    // Name and address are build settings: encode them so any text stays one mail target.
    const QByteArray name = QUrl::toPercentEncoding(QString::fromUtf8(QUORVANE_AUTHOR_NAME));
    const QByteArray mail = QUrl::toPercentEncoding(QString::fromUtf8(QUORVANE_AUTHOR_MAIL), "@");
    return QUrl::fromEncoded("mailto:" + name + "%20%3C" + mail + "%3E?subject=Quorvane",
                             QUrl::StrictMode);
}

AboutBox::AboutBox(QWidget* mainWindow, LinkOpener openLink)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mainWindow_(mainWindow), openLink_(std::move(openLink)), clientWidth_(kClientWidth) {
    setObjectName(QStringLiteral("aboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);
    setFont(ProgramFont(kLinePixelSize));

    titleLine_ = new QLabel(ToQString(AppName), this);
    titleLine_->setObjectName(QStringLiteral("titleLine"));
    titleLine_->setFont(ProgramFont(19));
    QPalette titleColours = titleLine_->palette();
    titleColours.setColor(QPalette::WindowText, kGreen);
    titleLine_->setPalette(titleColours);
    titleLine_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    titleLine_->setGeometry(0, 0, kClientWidth, 24);

    const QColor text = palette().color(QPalette::WindowText);
    AddLine("subtitleLine", QStringLiteral("MIDI foot controller"), kCentred, 32, 11, text, {});
    AddLine("authorLine", QString::fromUtf8(QUORVANE_AUTHOR_NAME), kCentred, 48, 13, text, {});
    AddLine("mailLink", QString::fromUtf8(QUORVANE_AUTHOR_MAIL), kCentred, 64, 11, kBlue,
            AuthorMailTarget());
    AddLine("thanksHeading", QStringLiteral("Thanks to:"), kCentred, 88, 13, kBlack, {});
    AddLine("creditsLine", QStringLiteral("The JACK and ALSA projects"), 8, 112, 11, text, {});
    AddLine("qtLink", QStringLiteral("Qt application framework"), 8, 128, 11, text,
            QUrl(QStringLiteral("https://www.qt.io")));
    AddLine("rtmidiLink", QStringLiteral("RtMidi MIDI library"), 8, 144, 11, text,
            QUrl(QStringLiteral("https://www.music.mcgill.ca/~gary/rtmidi/")));
    AddLine("sdlLink", QStringLiteral("Simple DirectMedia Layer"), 8, 160, 11, text,
            QUrl(QStringLiteral("https://www.libsdl.org")));
    pollingLine_ = AddLine("pollingLine", ToQString(PollingPeriodText(0)), kPollingLineLeft, 192,
                           kLinePixelSize, text, {});

    okButton_ = new QPushButton(QStringLiteral("Ok"), this);
    okButton_->setObjectName(QStringLiteral("okButton"));
    okButton_->setGeometry(kOkButtonLeft, 216, 81, 17);
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    okButton_->setFocusPolicy(Qt::StrongFocus);
    okButton_->setFocus();
    okButton_->setAccessibleDescription(QStringLiteral("Closes the About box"));
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
}

QLabel* AboutBox::AddLine(const char* name, const QString& text, int left, int top, int pixelSize,
                          const QColor& colour, const QUrl& link) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    QFont font = ProgramFont(pixelSize);
    font.setUnderline(!link.isEmpty());
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextFormat(Qt::PlainText);
    if (!link.isEmpty()) {
        label->setProperty(kLinkTarget, link);
        label->setAccessibleDescription(
            link.scheme() == QLatin1String("mailto")
                ? QStringLiteral("Link: writes a mail to the author")
                : QStringLiteral("Link: opens %1 in the web browser").arg(link.toString()));
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
    label->move(left, top);
    lines_.push_back({label, font, left});
    PlaceLine(lines_.back());
    return label;
}

// As wide as its text, at its own left edge unless that would crowd the right edge, in
// which case it is centred. A text wider than the whole box (a long author name, a huge
// period) is narrowed, then made smaller, rather than cut.
void AboutBox::PlaceLine(const Line& line) {
    QLabel* label = line.label;
    QFont font = line.font;
    label->setFont(font);
    label->adjustSize();
    if (label->width() > clientWidth_) {
        font.setStretch(QFont::Condensed);
        label->setFont(font);
        label->adjustSize();
    }
    while (label->width() > clientWidth_ && font.pixelSize() > kSmallestPixelSize) {
        font.setPixelSize(font.pixelSize() - 1);
        label->setFont(font);
        label->adjustSize();
    }
    const int width = label->width();
    int left = line.left;
    if (left == kCentred || left + width > clientWidth_ - kRightMargin)
        left = std::max(0, (clientWidth_ - width) / 2);
    label->move(left, label->y());
}

void AboutBox::SetClientWidth(int width) {
    if (width == clientWidth_)
        return;
    clientWidth_ = width;
    setFixedSize(clientWidth_, kClientHeight);
    titleLine_->setGeometry(0, 0, clientWidth_, titleLine_->height());
    okButton_->move(kOkButtonLeft + (clientWidth_ - kClientWidth) / 2, okButton_->y());
    for (const Line& line : lines_)
        PlaceLine(line);
}

void AboutBox::SetTitleLine(const QString& text) {
    titleLine_->setText(text);
}

// The box is wide enough for the line at its own size for every period the capture takes, up
// to the longest: wider than its own width where the font needs it. A longer text is narrowed
// as any line is.
void AboutBox::SetPollingPeriod(std::int32_t periodMs) {
    const auto widthAtOwnSize = [this](std::int32_t ms) {
        pollingLine_->setFont(ProgramFont(kLinePixelSize));
        pollingLine_->setText(ToQString(PollingPeriodText(ms)));
        pollingLine_->adjustSize();
        return pollingLine_->width();
    };
    const int longest = widthAtOwnSize(CapturePeriodLimits{}.longestMs);
    const int needed = std::min(widthAtOwnSize(periodMs), longest);
    SetClientWidth(needed <= kClientWidth ? kClientWidth : needed + 2 * kSideMargin);
    for (const Line& line : lines_)
        if (line.label == pollingLine_)
            PlaceLine(line);
}

void AboutBox::ShowModal() {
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
    okButton_->setFocus();
    exec();
}

// A link opens on a left-button release over the line that took the press.
bool AboutBox::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label == nullptr)
        return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            pressed_ = label;
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool click = mouse->button() == Qt::LeftButton && pressed_ == label &&
                           label->rect().contains(mouse->position().toPoint());
        pressed_ = nullptr;
        if (click && openLink_)
            openLink_(label->property(kLinkTarget).toUrl());
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace quorvane
