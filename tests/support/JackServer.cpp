#include "Stage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::test {

namespace fs = std::filesystem;

namespace {

// Runs a script of tests/jack to its end with the given environment; stdout dropped unless
// shown. True when it exits with 0.
bool RunScript(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               bool showOutput) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!showOutput)
        posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    // What this process printed comes before what the script prints.
    std::fflush(stdout);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0], &files, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (error != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

JackServer::JackServer(const std::string& tag, int periodFrames, bool announce)
    : tag_(tag), periodFrames_(periodFrames) {
    const char* named = std::getenv("QUORVANE_BENCH_JACK_SERVER");
    name_ = named != nullptr && *named != 0 ? named
                                            : "quorvane-" + tag + "-" + std::to_string(getpid());
    std::string pattern = "/tmp/quorvane-" + tag + "-jack-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": errno " + std::to_string(errno));
    dir_ = pattern;
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    if (!Start(announce)) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        throw std::runtime_error("the JACK server " + name_ + " did not start");
    }
}

JackServer::~JackServer() {
    Stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

bool JackServer::Start(bool announce) {
    return RunScript(
        {QUORVANE_JACKD_START, name_, (dir_ / "jackd.pid").string(), (dir_ / "jackd.log").string()},
        EnvironmentWith({{"QUORVANE_JACK_PERIOD", std::to_string(periodFrames_)}}), announce);
}

bool JackServer::Restart() {
    return Start(false);
}

void JackServer::Stop() {
    RunScript({QUORVANE_JACKD_STOP, name_, (dir_ / "jackd.pid").string()}, EnvironmentWith({}),
              true);
}

pid_t JackServer::Pid() const {
    std::istringstream in(ReadFile(dir_ / "jackd.pid"));
    pid_t pid = 0;
    in >> pid;
    return pid;
}

long JackServer::XrunsLogged() const {
    std::istringstream log(ReadFile(dir_ / "jackd.log"));
    long lines = 0;
    for (std::string line; std::getline(log, line);) {
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        lines += line.find("xrun") != std::string::npos ? 1 : 0;
    }
    return lines;
}

void JackServer::KeepLog() const {
    const fs::path log = dir_ / "jackd.log";
    std::error_code ec;
    if (!fs::exists(log, ec) || fs::file_size(log, ec) == 0)
        return;
    const fs::path kept = "/tmp/quorvane-" + tag_ + "-" + std::to_string(getpid()) + "-jackd.log";
    fs::copy_file(log, kept, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        std::printf("the JACK server's log is kept in %s\n", kept.c_str());
}

} // namespace quorvane::test
