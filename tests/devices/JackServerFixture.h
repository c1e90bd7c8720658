#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::test {

// Sends everything written to fd 2 into a file while it lives: what libraries print with
// fprintf, std::cerr or write alike. A crash inside leaves its report in that file.
class StderrCapture {
public:
    explicit StderrCapture(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture() { End(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture; what reached stderr meanwhile.
    std::string Text() {
        End();
        std::ifstream in(file_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void End() {
        if (saved_ < 0)
            return;
        std::cerr.flush();
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }

    std::filesystem::path file_;
    int saved_ = -1;
};

// These tests start, kill and miss a JACK server of their own, under a name apart from the
// shared test server's, so that server and the tests using it are never touched. The name is
// fixed per build tree: JACK keeps a killed server's entry until a server of the same name
// starts again, and it has room for only eight.
class JackServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvane-midi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        name = QUORVANE_JACK_LOSS_SERVER;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        // Stopped once this process ends, however it ends (CTest's timeout kills it outright).
        setenv("QUORVANE_JACKD_OWNER", std::to_string(getpid()).c_str(), 1);
        // The server outlives the start script; as its reaper this process can collect it
        // right after the kill. Left as a zombie, its pid would keep the server name taken.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    void TearDown() override {
        Run(QUORVANE_JACKD_STOP);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::filesystem::remove_all(dir);
    }
    bool Run(const char* script) const {
        const std::string command =
            std::string(script) + " " + name + " " + (dir / "jackd.pid").string() + " >&2";
        return std::system(command.c_str()) == 0;
    }
    // SIGKILL, and the server collected, so its name is free again.
    void KillServer() const {
        const pid_t server = ServerPid();
        ASSERT_EQ(kill(server, SIGKILL), 0);
        ASSERT_EQ(waitpid(server, nullptr, 0), server);
    }
    pid_t ServerPid() const {
        std::ifstream in(dir / "jackd.pid");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

    std::filesystem::path dir;
    std::string name;
};

} // namespace quorvane::test
