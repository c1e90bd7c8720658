#pragma once

#include "ui/TrayIconRefused.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class QMenu;
class QWidget;

namespace quorvane {

// The notification-area icon with its menu. Once shown, minimising the main window hides it
// and its taskbar entry, and the icon brings it back. The menu's commands are raised as
// signals for the program to run.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Whether the desktop offers a notification area right now.
    using TrayAvailability = std::function<bool()>;

    explicit TrayIcon(QWidget* mainWindow,
                      TrayAvailability available = &QSystemTrayIcon::isSystemTrayAvailable);
    ~TrayIcon() override;

    // Puts the icon into the notification area; throws TrayIconRefused where there is none.
    void Show();
    bool Shown() const { return shown_; }
    // The tooltip tells that the pedalboard is unplugged, or is the program's name again. A
    // tooltip, not a box: nothing modal may appear while the musician plays.
    void ShowPedalboardLost(bool lost);
    // The name of the preset a step loaded, for a moment beside the icon, where the caption is
    // out of sight on stage. A message that goes by itself, not a box; nothing without the icon.
    void ShowPresetName(const std::string& name);

    // How long the preset's name shows.
    static constexpr int kPresetNameMs = 2000;

signals:
    void LoadPresetRequested();
    void SavePresetRequested();
    void AboutRequested();
    void QuitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A left-button release or a double click restores the main window; the right button is
    // the menu's, through the context menu.
    void Activated(QSystemTrayIcon::ActivationReason reason);
    // Brings the main window back in its last position and state, to the front.
    void Restore();
    void HideIfMinimised();

    QWidget* mainWindow_;
    TrayAvailability available_;
    // Only a widget could be a menu's parent, so the menu is held here; the icon is a child.
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_;
    bool shown_ = false;
};

} // namespace quorvane
