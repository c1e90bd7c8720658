#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Everything the program asks of the user through a box or a dialog. The program binds the
// desktop's boxes; tests put a recorder in their place. Texts are the program's 8-bit text.
class UserServices {
public:
    virtual ~UserServices() = default;

    // Plain message box: the text, an OK button, no icon, the application title as caption.
    virtual void ShowMessage(const std::string& text) = 0;

    // The default error handler's box: the text as given (see ErrorBoxText), an error icon,
    // the application title as caption.
    virtual void ShowError(const std::string& text) = 0;

    // "File exists. Overwrite ?": false only when the user answered No.
    virtual bool ConfirmOverwrite() = 0;

    // The Load Preset and Save Preset dialogs; the chosen full path, nothing on cancel.
    // currentPreset is where the dialog starts.
    virtual std::optional<std::string> AskLoadPath(const std::string& currentPreset) = 0;
    virtual std::optional<std::string> AskSavePath(const std::string& currentPreset) = 0;
};

// The caption of plain message boxes and error boxes: "Quorvane" from the start, then the
// main window's caption once the first preset path has been named.
extern std::string ApplicationTitle;

// The text of a failure as the error box shows it: a full stop is added when the last
// character sorts after ".".
std::string ErrorBoxText(std::string_view what);

// The default error handler: an exception that ended a handler is shown, and the program
// goes on.
void ShowException(UserServices& services, const std::exception& error);

} // namespace quorvane
