/*
 * Starts a program with its output appended to a log file and follows it until its exit status is
 * collected. The constructor forks and learns through a pipe whether execve worked, so a failed
 * start becomes an exception. Wait reaps the child and keeps the result in status_, which Running,
 * Signal and the destructor rely on: once it is set, the pid is no longer signalled.
 */
#include "ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvane::test {

// An empty value removes a variable: {"DISPLAY", ""} drops the inherited entry and adds none.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name) == 0)
            env.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty())
            env.push_back(name + "=" + value);
    return env;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& logPath,
                           int extraFd)
    : logPath_(logPath) {
    // Both pointer arrays are built before the fork, because allocating memory in the child is not
    // async-signal-safe.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        throw std::runtime_error("cannot create " + logPath);
    int errorPipe[2];
    // Close-on-exec makes a successful execve end the pipe, so the parent reads 0 bytes; a failed
    // one sends its errno.
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        close(log);
        throw std::runtime_error("pipe2 failed");
    }
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        if (extraFd >= 0)
            fcntl(extraFd, F_SETFD, 0);
        // The test ignores SIGPIPE; the programs it starts get the ordinary disposition.
        signal(SIGPIPE, SIG_DFL);
        execve(args[0], args.data(), envp.data());
        const int error = errno;
        [[maybe_unused]] const ssize_t n = write(errorPipe[1], &error, sizeof error);
        _exit(127);
    }
    close(log);
    // While the parent held this end open, the read below would never see end of file.
    close(errorPipe[1]);
    int error = 0;
    const ssize_t n = read(errorPipe[0], &error, sizeof error);
    close(errorPipe[0]);
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (n == sizeof error) {
        // Reaps the child here, since a constructor that throws gets no destructor call.
        Wait(std::chrono::seconds(5));
        throw std::runtime_error("cannot start " + argv[0] + ": errno " + std::to_string(error));
    }
}

ChildProcess::~ChildProcess() {
    if (Running()) {
        kill(pid_, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
}

bool ChildProcess::Running() {
    return !Wait(std::chrono::milliseconds(0));
}

void ChildProcess::Signal(int signal) {
    if (!status_)
        kill(pid_, signal);
}

// Checks at least once, so a zero timeout polls without sleeping. An empty result means the child
// still runs.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = status;
            break;
        }
        if (r < 0 && errno != EINTR)
            throw std::runtime_error("waitpid failed");
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

std::string ChildProcess::Log() const {
    std::ifstream in(logPath_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes the raw wait status: 256 gives "exit code 1", 9 gives "killed by signal 9".
std::string DescribeStatus(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

} // namespace quorvane::test
