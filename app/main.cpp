// The program entry. The main window runs the start-up while it is created and the shut-down
// while it is destroyed; this function only sets the stage and holds the loop.

#include "core/AppInfo.h"
#include "devices/MidiPort.h"
#include "devices/Pedalboard.h"
#include "storage/Settings.h"
#include "ui/Application.h"
#include "ui/DesktopServices.h"
#include "ui/TrayIcon.h"
#include "ui/UserServices.h"
#include "ui/about.h"
#include "ui/mainwindow.h"

#include <exception>
#include <string>

int main(int argc, char** argv) {
    Q_INIT_RESOURCE(quorvane);
    quorvane::Application app(argc, argv);
    app.setDesktopFileName(QStringLiteral("quorvane"));
    // The window's close ends the program, not the last hidden window (the About box, with the
    // main window minimised to the tray).
    app.setQuitOnLastWindowClosed(false);
    quorvane::ApplicationTitle = std::string{quorvane::AppName};

    quorvane::DesktopServices services;
    app.SetErrorHandler(
        [&services](const std::exception& error) { quorvane::ShowException(services, error); });
    try {
        // The devices outlive the window, whose shut-down still releases them.
        quorvane::MidiPort midi;
        quorvane::Pedalboard pedals;
        const quorvane::SettingsLocation where = quorvane::ResolveSettingsLocation(
            QCoreApplication::applicationDirPath().toStdString() + "/", quorvane::UserConfigDir());

        quorvane::TForm1 form1(services, midi, pedals, where,
                               [](QWidget* window) { return new quorvane::TrayIcon(window); });
        services.SetParentWindow(&form1);
        form1.SetAboutBox(new quorvane::TForm2(&form1));
        QObject::connect(&form1, &quorvane::TForm1::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // Ended from outside during the start-up: straight on to the shut-down.
        if (!app.QuitRequested()) {
            app.SetMainWindow(&form1);
            form1.show();
            app.exec();
        }
    } catch (const std::exception& error) {
        quorvane::ShowException(services, error);
    }
    return 0;
}
