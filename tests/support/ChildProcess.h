#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quorvane::test {

// The environment of this process with some variables replaced; an empty value removes one.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes);

// A process the test started. Its stdout and stderr go to a log file. Whatever still runs when
// the object goes is killed and reaped, so a failed test leaves nothing behind.
class ChildProcess {
public:
    // extraFd, when not -1, is handed to the child under the same number (for Xvfb's
    // -displayfd). Throws std::runtime_error when the program cannot be started.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& logPath, int extraFd = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    void Signal(int signal);
    // The raw wait status once the process ended, std::nullopt on timeout.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    std::string Log() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string logPath_;
};

// "exit code N" or "killed by signal N", for messages.
std::string DescribeStatus(int status);

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Waits until a process that no ChildProcess holds (a server a script started) is gone: reaped
// here where it is this process's child (this process its reaper), else by its own parent. A
// zombie still counts, as it does for jackd, which takes a server whose pid answers for one
// still running. False when it is still there after the timeout.
bool WaitForEnd(pid_t pid, std::chrono::milliseconds timeout);

// Waits until the process's main thread has used no CPU time for `quiet` (its start-up's
// painting and the like are over), at most `timeout`; false when it did not settle.
bool WaitUntilSettled(pid_t pid, std::chrono::milliseconds quiet,
                      std::chrono::milliseconds timeout);

// Asks done() every 10 ms until it holds (true) or the timeout has passed (false).
template <class Predicate> bool WaitUntil(std::chrono::milliseconds timeout, Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace quorvane::test
