#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;

namespace quorvane {

// Hands a link target to the desktop (mail program, web browser). Its result is not looked at.
using UrlOpener = std::function<void(const QUrl& target)>;
// Replaces the opener (tests install a recorder); returns the previous one.
UrlOpener SetUrlOpener(UrlOpener opener);

// The mail link's target: a new message to the author with the subject "Quorvane".
QUrl AuthorMailTarget();

// The About box: names the program and its version, credits, links and the polling period.
// Created once, hidden, as a child of the main window, which owns it; only ever shown modally.
class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* mainWindow);

    void SetTitleLine(const QString& text);
    void SetPollingLine(const QString& text);
    // Shows the box modally and returns when it has closed.
    void ShowModal();

    void Button1Click();
    void Label3Click();
    void Label7Click();
    void Label8Click();
    void Label9Click();

    QLabel* Label1 = nullptr;  // title line
    QLabel* Label2 = nullptr;  // polling line
    QLabel* Label3 = nullptr;  // mail link
    QLabel* Label4 = nullptr;  // author line
    QLabel* Label5 = nullptr;  // credits line
    QLabel* Label6 = nullptr;  // subtitle
    QLabel* Label7 = nullptr;  // first web link
    QLabel* Label8 = nullptr;  // second web link
    QLabel* Label9 = nullptr;  // third web link
    QLabel* Label10 = nullptr; // thanks heading
    QPushButton* Button1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* AddLabel(const char* name, const QString& text, int left, int top, int pixelSize,
                     const QColor& colour, bool link);
    void PlaceLine(QLabel* label, QFont font, int left);

    QWidget* mainWindow_;
    QLabel* pressed_ = nullptr;
    bool placed_ = false;
};

} // namespace quorvane
