#include "SessionBus.h"

#include <filesystem>
#include <stdexcept>

namespace quorvane::test {

using namespace std::chrono_literals;

SessionBus::SessionBus(const std::string& workDir) {
    const std::filesystem::path socket = std::filesystem::path(workDir) / "bus";
    address_ = "unix:path=" + socket.string();
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                 "--address=" + address_},
        EnvironmentWith({{"DBUS_SESSION_BUS_ADDRESS", ""}}), workDir + "/dbus.log");
    // The socket listens once it is there: a client that comes early waits in its backlog.
    if (!WaitUntil(10s,
                   [&] { return std::filesystem::is_socket(socket) || !daemon_->Running(); }) ||
        !daemon_->Running())
        throw std::runtime_error("dbus-daemon did not come up: " + daemon_->Log());
}

} // namespace quorvane::test
