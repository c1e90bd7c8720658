/*
 * Starts programs for the tests, follows them to their end, and reads their logs and their state
 * in /proc. ChildProcess spawns in its constructor; its Wait is the one method that reaps, and it
 * keeps the raw status on which Running, Signal and the destructor rely. The free functions watch
 * processes known only by pid, asking at short intervals until a deadline.
 */
#include "ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvane::test {

std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Every changed name is dropped here and added again below, so it cannot appear twice; one
        // with an empty value is not added back.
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
    // The arrays point into the caller's strings, which stay alive through the spawn call, and
    // each must end in a null pointer. The casts only meet posix_spawn's signature; it does not
    // write to the strings.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // posix_spawn, not fork: a parent holding a JACK client maps the server's large shared
    // segment, and a fork would copy its page tables first (benchmarks time from here).
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // File actions run in the order they were added, so descriptor 1 is already the log here.
    // Sharing one open file keeps stdout and stderr in the order they were written.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    // Duplicated onto itself, the descriptor loses close-on-exec in the child.
    if (extraFd >= 0)
        posix_spawn_file_actions_adddup2(&files, extraFd, extraFd);
    // The test ignores SIGPIPE; the programs it starts get the ordinary disposition.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The error is the return value, not errno. args[0] is used as a path, with no search through
    // PATH.
    const int error = posix_spawn(&pid_, args[0], &files, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": errno " + std::to_string(error));
}

ChildProcess::~ChildProcess() {
    // Running collects a child that has already ended, so the kill goes only to one not yet
    // reaped, whose pid still belongs to it. The Wait after it keeps a zombie from being left.
    if (Running()) {
        kill(pid_, SIGKILL);
        Wait(std::chrono::seconds(10));
    }
}

bool ChildProcess::Running() {
    return !Wait(std::chrono::milliseconds(0));
}

void ChildProcess::Signal(int signal) {
    // Once the status is known the pid has been reaped and may belong to another process, so
    // nothing is sent.
    if (!status_)
        kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        // Asked before the deadline is checked, so a timeout of 0 still polls once, as Running
        // needs. A result of 0 means the child is still running. Once status_ is set the loop is
        // skipped, and later calls return the same status without another waitpid.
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
    return ReadFile(logPath_);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {
// The main thread's CPU time (user and system, in clock ticks); -1 when it cannot be read.
long MainThreadTicks(pid_t pid) {
    const std::string task = std::to_string(pid);
    // The main thread's task id equals the pid, so this file leaves out the time of the other
    // threads.
    std::istringstream stat(ReadFile("/proc/" + task + "/task/" + task + "/stat"));
    std::string field;
    // The command's name, in parentheses, may hold spaces: fields are counted after it.
    std::getline(stat, field, ')');
    long user = -1, system = -1;
    // The getline above took fields 1 and 2, so the first one read here is field 3; 14 is user
    // time and 15 system time. An unreadable file leaves both at -1.
    for (int i = 3; i <= 15 && stat >> field; ++i) {
        if (i == 14)
            user = std::stol(field);
        if (i == 15)
            system = std::stol(field);
    }
    return user < 0 || system < 0 ? -1 : user + system;
}
} // namespace

bool WaitForEnd(pid_t pid, std::chrono::milliseconds timeout) {
    // waitpid reaps the process if it is a child of this one; otherwise it fails, and kill with
    // signal 0, which sends nothing, asks whether the pid still exists.
    return WaitUntil(
        timeout, [pid] { return waitpid(pid, nullptr, WNOHANG) == pid || kill(pid, 0) != 0; });
}

bool WaitUntilSettled(pid_t pid, std::chrono::milliseconds quiet,
                      std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    long ticks = MainThreadTicks(pid);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const long now = MainThreadTicks(pid);
        if (now < 0)
            return false;
        // Any change in the count starts the quiet period again: with quiet at 200 ms, a change
        // seen at 500 ms puts success at about 700 ms or later.
        if (now != ticks) {
            ticks = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return true;
        }
    }
    return false;
}

// Takes the raw status from Wait, not an exit code: 256 reads as "exit code 1" and 9 as "killed by
// signal 9".
std::string DescribeStatus(int status) {
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

} // namespace quorvane::test
