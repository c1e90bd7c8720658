/*
 * Runs an action and shows a std::exception escaping it as one error box; the typed handlers come
 * first, because the general one would take a TrayIconRefused too.
 */
#include "ui/UserServices.h"

#include "storage/IniWriteError.h"
#include "ui/TrayIconRefused.h"
#include "ui/UserTexts.h"

namespace quorvane {

void RunReportingErrors(UserServices& services, const std::function<void()>& action) {
    try {
        action();
    } catch (const TrayIconRefused&) {
        services.ShowError(ErrorBoxText(TrayIconRefusedText()));
    } catch (const IniWriteError& error) {
        services.ShowError(ErrorBoxText(WriteFailedText(error)));
    } catch (const std::exception& error) {
        services.ShowError(ErrorBoxText(error.what()));
    }
}

} // namespace quorvane
