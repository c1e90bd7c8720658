#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace quorvane {

// The About box: names the program and its version, credits, links and the polling period.
// Created once, hidden, as a child of the main window, which owns it; only ever shown modally.
class AboutBox : public QDialog {
    Q_OBJECT
public:
    // Hands a link target to the desktop (mail program, web browser); its result is not looked
    // at.
    using LinkOpener = std::function<void(const QUrl& target)>;

    // The desktop's own opener.
    static void OpenWithDesktop(const QUrl& target);

    AboutBox(QWidget* mainWindow, LinkOpener openLink);

    void SetTitleLine(const QString& text);
    // The polling line, "Gameport polling period: N ms".
    void SetPollingPeriod(std::int32_t periodMs);
    // Shows the box modally and returns when it has closed; asked again while it is open, it
    // only brings the box to the front.
    void ShowModal();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A line of text, with the font and the left edge it was given.
    struct Line {
        QLabel* label;
        QFont font;
        int left;
    };

    QLabel* AddLine(const char* name, const QString& text, int left, int top, int pixelSize,
                    const QColor& colour, const QUrl& link);
    void PlaceLine(const Line& line);
    // Widens the box, or gives it back its own width, and places everything on it again.
    void SetClientWidth(int width);

    QWidget* mainWindow_;
    LinkOpener openLink_;
    std::vector<Line> lines_;
    int clientWidth_;
    QLabel* titleLine_ = nullptr;
    QLabel* pollingLine_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QLabel* pressed_ = nullptr;
    bool placed_ = false;
};

// The mail link's target: a new message to the author with the subject "Quorvane".
QUrl AuthorMailTarget();

} // namespace quorvane
