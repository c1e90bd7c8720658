// The boxes of a run without a window, as the journal reads them: one line each, the box's text
// unchanged, whatever it holds; nothing is asked of anyone.
#include "app/StderrServices.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quorvane {
namespace {

// What the services wrote into a stream of memory.
class Written {
public:
    Written() : out_(open_memstream(&data_, &size_)) {}
    ~Written() {
        std::fclose(out_);
        std::free(data_);
    }
    std::FILE* Stream() { return out_; }
    std::string Text() {
        std::fflush(out_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* out_;
};

TEST(StderrServices, EachMessageAndErrorIsOneLineOfItsText) {
    Written written;
    StderrServices services(written.Stream());
    services.SetTitle("Quorvane v1.1a (live)");
    services.ShowMessage("Midi device 7 failed to open");
    services.ShowError("Unable to write to /home/you/live.qv.");
    // A library's text with line breaks in it stays one line.
    services.ShowError("first\nsecond\r\nthird");
    EXPECT_EQ(written.Text(), "Midi device 7 failed to open\n"
                              "Unable to write to /home/you/live.qv.\n"
                              "first second  third\n");
}

TEST(StderrServices, NothingIsAskedAndNothingChosen) {
    Written written;
    StderrServices services(written.Stream());
    EXPECT_FALSE(services.ConfirmOverwrite());
    EXPECT_EQ(services.AskLoadPath("/p/a.qv"), std::nullopt);
    EXPECT_EQ(services.AskSavePath("/p/a.qv"), std::nullopt);
    EXPECT_EQ(written.Text(), "");
}

} // namespace
} // namespace quorvane
