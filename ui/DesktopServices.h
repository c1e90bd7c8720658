#pragma once

#include "core/AppInfo.h"
#include "ui/UserServices.h"

#include <QPointer>
#include <QWidget>

namespace quorvane {

// The real boxes and dialogs, modal over the main window once it is known.
class DesktopServices : public UserServices {
public:
    void SetParentWindow(QWidget* window) { parent_ = window; }

    void SetTitle(const std::string& title) override { title_ = title; }
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool ConfirmOverwrite() override;
    std::optional<std::string> AskLoadPath(const std::string& currentPreset) override;
    std::optional<std::string> AskSavePath(const std::string& currentPreset) override;

private:
    QPointer<QWidget> parent_;
    std::string title_{AppName};
};

} // namespace quorvane
