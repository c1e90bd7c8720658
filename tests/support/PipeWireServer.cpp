/*
 * Keeps a private PipeWire session going for a test by way of a start and a stop script, and moves
 * the test itself onto PipeWire's libjack. The constructor sets this process's environment and
 * makes it a subreaper before it runs the start script, so that the services fall to it once the
 * script is gone. Their pid files under dir_ are how Kill and the destructor find them again.
 * RunOnPipeWireLibjack stands apart: it changes the library path and executes the program anew, so
 * whatever was set up before it is lost.
 */
#include "PipeWireServer.h"

#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorvane::test {

namespace {

using namespace std::chrono_literals;

// Runs one of tests/pipewire's scripts to its end, its output in `log`; true when it exits
// with 0.
bool RunScript(const std::vector<std::string>& argv, const std::string& log) {
    try {
        ChildProcess script(argv, EnvironmentWith({}), log);
        const std::optional<int> status = script.Wait(60s);
        return status && DescribeStatus(*status) == "exit code 0";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return false;
    }
}

} // namespace

PipeWireServer::PipeWireServer(const std::string& tag, bool announce)
    : dir_("/tmp/quorvane-" + tag + "-pw-" + std::to_string(getpid())),
      core_("quorvane-" + tag + "-" + std::to_string(getpid())) {
    // Restart uses the same directory and socket name, so these values stay right for clients
    // started later.
    setenv("PIPEWIRE_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PIPEWIRE_REMOTE", core_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    // A server name left over from the caller's environment would otherwise still be seen by JACK
    // clients.
    unsetenv("JACK_DEFAULT_SERVER");
    // The services outlive the start script; as their reaper this process collects them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    started_ = Start(announce);
}

PipeWireServer::~PipeWireServer() {
    // The stop script removes the pid files, so the pids are read first, to be reaped after.
    std::vector<pid_t> services;
    for (const char* name : {"wireplumber", "pipewire", "dbus"}) {
        std::istringstream in(ReadFile(dir_ + "/" + name + ".pid"));
        pid_t pid = 0;
        // A missing or unreadable pid file is passed over, so a service that never came up is not
        // waited for.
        if (in >> pid && pid > 0)
            services.push_back(pid);
    }
    if (!RunScript({QUORVANE_PIPEWIRE_STOP, dir_}, dir_ + "-stop.log"))
        std::fputs(ReadFile(dir_ + "-stop.log").c_str(), stderr);
    // As subreaper this process is the parent of the orphaned services, and one that has ended
    // stays a zombie until its parent collects it. Each gets up to 5 s.
    for (const pid_t pid : services)
        WaitForEnd(pid, 5s);
    std::error_code ignored;
    // The logs lie beside dir_, not in it: for "/tmp/quorvane-x-pw-4321" they are
    // "/tmp/quorvane-x-pw-4321-logs" and so on. Removing dir_ alone would leave them.
    std::filesystem::remove_all(dir_ + "-logs", ignored);
    std::filesystem::remove(dir_ + "-start.log", ignored);
    std::filesystem::remove(dir_ + "-stop.log", ignored);
}

bool PipeWireServer::Start(bool announce) {
    const std::string said = dir_ + "-start.log";
    std::error_code ignored;
    std::filesystem::remove(said, ignored);
    const bool up = RunScript(
        {QUORVANE_PIPEWIRE_START, dir_, core_, QUORVANE_PIPEWIRE_JACK_DIR, dir_ + "-logs"}, said);
    if (!up || announce) {
        std::FILE* to = up ? stdout : stderr;
        std::fputs(ReadFile(said).c_str(), to);
        std::fflush(to);
    }
    return up;
}

std::string PipeWireServer::SessionBusAddress() const {
    return "unix:path=" + dir_ + "/bus";
}

bool PipeWireServer::Kill(int signal) {
    for (const char* name : {"wireplumber", "pipewire"}) {
        std::istringstream in(ReadFile(dir_ + "/" + name + ".pid"));
        pid_t pid = 0;
        in >> pid;
        // The first service that has no pid, cannot be signalled or does not go ends the loop, so
        // PipeWire is left running when WirePlumber fails.
        if (pid <= 0 || kill(pid, signal) != 0 || !WaitForEnd(pid, 5s))
            return false;
    }
    return true;
}

bool PipeWireServer::Restart() {
    return Start(false);
}

bool RunOnPipeWireLibjack(char** argv) {
    const std::string dir = QUORVANE_PIPEWIRE_JACK_DIR;
    if (dir.empty()) {
        std::fprintf(stderr,
                     "%s: built without PipeWire's libjack (package pipewire-jack, and "
                     "QUORVANE_TEST_PIPEWIRE on)\n",
                     argv[0]);
        return false;
    }
    const char* given = std::getenv("LD_LIBRARY_PATH");
    const std::string path = given != nullptr ? given : "";
    // The colon keeps a longer name from matching: with dir "/a/pw", "/a/pw:/b" passes and
    // "/a/pw-old" does not. After the second start this test holds, which ends the cycle.
    if (path == dir || path.starts_with(dir + ":"))
        return true;
    const std::string wanted = path.empty() ? dir : dir + ":" + path;
    setenv("LD_LIBRARY_PATH", wanted.c_str(), 1);
    // The dynamic loader reads LD_LIBRARY_PATH when a program starts, so setting it has no effect
    // on the running one. /proc/self/exe names this executable whatever argv[0] says. execv
    // returns only when it failed.
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "%s: cannot run again on PipeWire's libjack: %s\n", argv[0],
                 std::strerror(errno));
    return false;
}

} // namespace quorvane::test
