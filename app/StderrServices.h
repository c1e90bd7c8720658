#pragma once

#include "ui/UserServices.h"

#include <cstdio>

namespace quorvane {

// The boxes of a run without a window: each message and error is one line of its text, as the
// box would show it, on the stream (stderr, where the journal keeps it). Nothing is asked: a
// question has its cautious answer, a dialog is cancelled.
class StderrServices final : public UserServices {
public:
    explicit StderrServices(std::FILE* out = stderr) : out_(out) {}

    void SetTitle(const std::string&) override {}
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    bool ConfirmOverwrite() override { return false; }
    std::optional<std::string> AskLoadPath(const std::string&) override { return std::nullopt; }
    std::optional<std::string> AskSavePath(const std::string&) override { return std::nullopt; }

private:
    void WriteLine(const std::string& text);

    std::FILE* out_;
};

} // namespace quorvane
