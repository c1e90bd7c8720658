#include "ui/TrayIcon.h"

#include "core/AppInfo.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QWidget>
#include <stdexcept>

namespace quorvane {

TrayIcon::TrayIcon(QWidget* mainWindow)
    : QObject(mainWindow), mainWindow_(mainWindow), menu_(std::make_unique<QMenu>()),
      icon_(std::make_unique<QSystemTrayIcon>()) {
    setObjectName(QStringLiteral("TrayIcon1"));
    PopupMenu1 = menu_.get();
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    LoadPreset1 = PopupMenu1->addAction(QStringLiteral("Load Preset"));
    LoadPreset1->setObjectName(QStringLiteral("LoadPreset1"));
    SavePreset1 = PopupMenu1->addAction(QStringLiteral("Save Preset"));
    SavePreset1->setObjectName(QStringLiteral("SavePreset1"));
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N2"));
    About1 = PopupMenu1->addAction(QStringLiteral("About..."));
    About1->setObjectName(QStringLiteral("About1"));
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("N1"));
    Quit1 = PopupMenu1->addAction(QStringLiteral("Quit"));
    Quit1->setObjectName(QStringLiteral("Quit1"));
    QFont bold = Quit1->font();
    bold.setBold(true);
    Quit1->setFont(bold);
    PopupMenu1->setDefaultAction(Quit1);

    icon_->setIcon(QIcon(QStringLiteral(":/icons/quorvane-48.png")));
    icon_->setToolTip(QString::fromStdString(std::string(AppName)));
    icon_->setContextMenu(PopupMenu1);
    connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
    mainWindow_->installEventFilter(this);
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::SystemTrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::Show() {
    if (!SystemTrayAvailable()) {
        throw std::runtime_error("Cannot Create System Shell Notification Icon");
    }
    icon_->show();
    shown_ = true;
}

void TrayIcon::Activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
        Restore();
    }
}

void TrayIcon::Restore() {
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
    if (mainWindow_->isMinimized() && mainWindow_->isVisible()) {
        mainWindow_->hide();
    }
}

} // namespace quorvane
