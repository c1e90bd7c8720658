#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace quorvane {

// The notification-area icon with its menu. Once shown, minimising the main window hides it
// and its taskbar entry, and the icon brings it back; the main window connects the actions.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QWidget* mainWindow);
    ~TrayIcon() override;

    QAction* LoadPreset1 = nullptr;
    QAction* SavePreset1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Quit1 = nullptr;
    QMenu* PopupMenu1 = nullptr;

    // Puts the icon into the notification area; throws std::runtime_error where there is none.
    void Show();
    bool IsShown() const { return shown_; }

    // What a click on the icon does: a left-button release or a double click restores the
    // main window; the right button is the menu's, through the context menu.
    void Activated(QSystemTrayIcon::ActivationReason reason);
    // Brings the main window back in its last position and state, to the front.
    void Restore();

    const QSystemTrayIcon& Icon() const { return *icon_; }

protected:
    // Whether the desktop offers a notification area (tests stand in for one).
    virtual bool SystemTrayAvailable() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HideIfMinimised();

    QWidget* mainWindow_;
    std::unique_ptr<QMenu> menu_;
    // Declared after the menu so that the icon, which refers to it, goes first.
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool shown_ = false;
};

} // namespace quorvane
