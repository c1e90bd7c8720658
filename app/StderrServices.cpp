#include "app/StderrServices.h"

namespace quorvane {

void StderrServices::ShowMessage(const std::string& text) {
    WriteLine(text);
}

void StderrServices::ShowError(const std::string& text) {
    WriteLine(text);
}

void StderrServices::WriteLine(const std::string& text) {
    // One line each, whatever the text holds: a reader of the journal takes a line as one
    // message.
    std::string line = text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

} // namespace quorvane
