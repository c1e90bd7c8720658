#include "ui/UserServices.h"

#include "core/AppInfo.h"

namespace quorvane {

std::string ApplicationTitle{AppName};

std::string ErrorBoxText(std::string_view what) {
    std::string text{what};
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

void ShowException(UserServices& services, const std::exception& error) {
    services.ShowError(ErrorBoxText(error.what()));
}

} // namespace quorvane
