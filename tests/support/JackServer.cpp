/*
 * Runs a private jackd for a benchmark by way of a start and a stop script, and wraps a whole
 * benchmark run around it. The constructor picks a name, makes a directory and sets the JACK
 * variables before it starts the server. From then on the pid file and the log in that directory
 * are what the other methods go by: Kill signals the pid read there, and XrunsLogged and KeepLog
 * read the log. The destructor stops the server first and removes the directory after.
 */
#include "JackServer.h"

#include "Stage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace quorvane::test {

namespace fs = std::filesystem;

namespace {

// Runs a script of tests/jack to its end, its output in `log`; true when it exits with 0.
bool RunScript(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const fs::path& log) {
    // Restart writes to the same start.log as the first start, so the old log goes first and what
    // is printed afterwards is this run's. A log that is not there yet is no error.
    std::error_code ignored;
    fs::remove(log, ignored);
    try {
        ChildProcess script(argv, env, log.string());
        const std::optional<int> status = script.Wait(std::chrono::seconds(60));
        // A script still running after 60 s gives no status and counts as failed, as does one that
        // exits with another code.
        return status && DescribeStatus(*status) == "exit code 0";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
}

} // namespace

JackServer::JackServer(const std::string& tag, int periodFrames, bool announce)
    : tag_(tag), periodFrames_(periodFrames) {
    const char* named = std::getenv("QUORVANE_BENCH_JACK_SERVER");
    // An empty variable counts as unset. With tag "x" and process 4321 the name is then
    // "quorvane-x-4321".
    name_ = named != nullptr && *named != 0 ? named
                                            : "quorvane-" + tag + "-" + std::to_string(getpid());
    std::string pattern = "/tmp/quorvane-" + tag + "-jack-XXXXXX";
    // mkdtemp replaces the six X in the string itself, so `pattern` holds the real directory name
    // only after this call.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp " + pattern + ": errno " + std::to_string(errno));
    dir_ = pattern;
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    started_ = Start(announce);
}

JackServer::~JackServer() {
    Stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

bool JackServer::Start(bool announce) {
    const fs::path said = dir_ / "start.log";
    const bool up = RunScript(
        {QUORVANE_JACKD_START, name_, (dir_ / "jackd.pid").string(), (dir_ / "jackd.log").string()},
        // The server goes with this process, however it ends (jackd-start.sh's owner).
        EnvironmentWith({{"QUORVANE_JACK_PERIOD", std::to_string(periodFrames_)},
                         {"QUORVANE_JACKD_OWNER", std::to_string(getpid())}}),
        said);
    // A failed start is reported even when unannounced, as Restart asks for it. A good one is
    // printed only when announced.
    if (!up || announce) {
        std::FILE* to = up ? stdout : stderr;
        std::fputs(ReadFile(said).c_str(), to);
        std::fflush(to);
    }
    return up;
}

bool JackServer::Restart() {
    return Start(false);
}

void JackServer::Stop() {
    const fs::path said = dir_ / "stop.log";
    if (!RunScript({QUORVANE_JACKD_STOP, name_, (dir_ / "jackd.pid").string()}, EnvironmentWith({}),
                   said))
        std::fputs(ReadFile(said).c_str(), stderr);
}

bool JackServer::Kill(int signal) {
    const pid_t pid = Pid();
    // The pid must be above 0, since kill() with 0 would signal this process's own group.
    return pid > 0 && kill(pid, signal) == 0 && WaitForEnd(pid, std::chrono::seconds(5));
}

// Read anew at each call, so that after Restart it is the new server's pid. A file without a
// number leaves 0, which Kill refuses.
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
        // Lowered so that "XRun" and "xrun" both match. tolower takes the character as unsigned
        // char, since a negative value other than EOF is undefined.
        std::transform(line.begin(), line.end(), line.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Counts lines, not mentions: a line with "xrun" in it twice adds 1.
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
    // The copy lies outside dir_, which the destructor removes.
    fs::copy_file(log, kept, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        std::printf("the JACK server's log is kept in %s\n", kept.c_str());
}

int RunOnJackServer(const std::string& tag, int periodFrames, const std::function<bool()>& run) {
    JackServer server(tag, periodFrames);
    if (!server.Started())
        return 1;
    std::printf("machine: %s\nload average before: %s\n", MachineDescription().c_str(),
                LoadAverage().c_str());
    const bool passed = run();
    std::printf("JACK server's reports of cycles not finished in time (xruns): %ld\n",
                server.XrunsLogged());
    std::printf("load average after: %s\n", LoadAverage().c_str());
    // Has to come before the return, where `server` is destroyed and its log goes with it.
    if (!passed)
        server.KeepLog();
    return passed ? 0 : 1;
}

} // namespace quorvane::test
