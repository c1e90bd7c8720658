#pragma once

#include <functional>
#include <string>

namespace quorvane {

using MessageHandler = std::function<void(const std::string& text)>;

// The plain message box: one line of text, OK only, no icon, the application title as
// caption; returns when the user closed it. The window binds the real box, tests a recorder;
// with nothing bound the text goes to standard error.
void ShowMessage(const std::string& text);

// Replaces the handler behind ShowMessage and returns the one it replaced.
MessageHandler SetMessageHandler(MessageHandler handler);

} // namespace quorvane
