#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace quorvane {

/**
 * Everything the program asks of the user through a box or a dialog. The program binds the
 * desktop's boxes (DesktopServices); tests put a recorder in their place. Texts are the
 * program's 8-bit text.
 */
class UserServices {
public:
    virtual ~UserServices() = default;

    /// The caption of plain message boxes and error boxes: "Quorvane" until the program names
    /// its current preset, the main window's caption from then on.
    virtual void SetTitle(const std::string& title) = 0;

    /// Plain message box: the text, an OK button, no icon, the title as caption.
    virtual void ShowMessage(const std::string& text) = 0;

    /// The error box: the text as given, an error icon, the title as caption.
    virtual void ShowError(const std::string& text) = 0;

    /// "File exists. Overwrite ?": false only when the user answered No.
    virtual bool ConfirmOverwrite() = 0;

    /// The Load Preset and Save Preset dialogs; the chosen full path, nothing on cancel.
    /// currentPreset is where the dialog starts.
    virtual std::optional<std::string> AskLoadPath(const std::string& currentPreset) = 0;
    virtual std::optional<std::string> AskSavePath(const std::string& currentPreset) = 0;
};

// The program's one error handler: runs the action; an exception that escapes it ends the
// action there and is shown in the error box (see ErrorBoxText), and the program goes on. A
// typed error is worded by ui/UserTexts; any other shows its what().
void RunReportingErrors(UserServices& services, const std::function<void()>& action);

} // namespace quorvane
