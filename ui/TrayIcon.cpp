/*
 * Keeps a notification-area icon with a command menu and ties it to the minimising of the main
 * window. Choosing a menu entry only raises a signal, so no command runs here. Minimising travels
 * from the event filter through a queued call to the hiding, and a click on the icon takes the
 * window back. The hiding and the preset message both wait for shown_, which is set once the icon
 * has been shown.
 */
#include "ui/TrayIcon.h"

#include "core/AppInfo.h"
#include "ui/Appearance.h"
#include "ui/QtText.h"
#include "ui/UserTexts.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace quorvane {

TrayIcon::TrayIcon(QWidget* mainWindow, TrayAvailability available)
    : QObject(mainWindow), mainWindow_(mainWindow), available_(std::move(available)),
      menu_(std::make_unique<QMenu>()), icon_(new QSystemTrayIcon(this)) {
    setObjectName(QStringLiteral("trayIcon"));
    menu_->setObjectName(QStringLiteral("trayMenu"));
    // Connects signal to signal: the action's checked flag is dropped, since the receiving signals
    // take no argument.
    const auto addCommand = [this](const QString& text, const char* name, auto signal) {
        QAction* action = menu_->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, signal);
        return action;
    };
    addCommand(QStringLiteral("Load Preset"), "loadPresetAction", &TrayIcon::LoadPresetRequested);
    addCommand(QStringLiteral("Save Preset"), "savePresetAction", &TrayIcon::SavePresetRequested);
    menu_->addSeparator()->setObjectName(QStringLiteral("presetSeparator"));
    addCommand(QStringLiteral("About..."), "aboutAction", &TrayIcon::AboutRequested);
    menu_->addSeparator()->setObjectName(QStringLiteral("quitSeparator"));
    QAction* quit = addCommand(QStringLiteral("Quit"), "quitAction", &TrayIcon::QuitRequested);
    QFont bold = quit->font();
    bold.setBold(true);
    quit->setFont(bold);
    menu_->setDefaultAction(quit);

    icon_->setIcon(ProgramIcon());
    icon_->setToolTip(ToQString(AppName));
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
    // The filter is in place from construction, but does nothing until shown_ is set.
    mainWindow_->installEventFilter(this);
}

// The menu goes before the icon, its child, so the icon lets go of it first.
TrayIcon::~TrayIcon() {
    icon_->setContextMenu(nullptr);
}

void TrayIcon::Show() {
    // An empty function counts as no notification area. The throw leaves shown_ false, so
    // minimising keeps its ordinary effect and the window can't vanish without an icon to restore
    // it.
    if (!available_ || !available_())
        throw TrayIconRefused();
    icon_->show();
    shown_ = true;
}

void TrayIcon::ShowPedalboardLost(bool lost) {
    icon_->setToolTip(ToQString(lost ? PedalboardLostToolTip() : std::string(AppName)));
}

void TrayIcon::ShowPresetName(const std::string& name) {
    if (!shown_)
        return;
    icon_->showMessage(ToQString(AppName), ToQString(name), QSystemTrayIcon::NoIcon, kPresetNameMs);
}

void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
        Restore();
}

void TrayIcon::Restore() {
    // Undoes both the hiding and the minimised state.
    mainWindow_->showNormal();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (shown_ && watched == mainWindow_ && event->type() == QEvent::WindowStateChange &&
        mainWindow_->isMinimized()) {
        // Hiding inside the state change confuses some window managers: hide right after it,
        // unless the window came back in between.
        QMetaObject::invokeMethod(this, &TrayIcon::HideIfMinimised, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TrayIcon::HideIfMinimised() {
    // Tested again because the call was queued; a second pending call finds the window already
    // hidden.
    if (mainWindow_->isMinimized() && mainWindow_->isVisible())
        mainWindow_->hide();
}

} // namespace quorvane
