#pragma once

#include "ChildProcess.h"

#include <memory>
#include <string>

namespace quorvane::test {

// A private session bus, as a desktop session gives its programs one: dbus-daemon with its
// socket in a directory of the test's.
class SessionBus {
public:
    // Throws std::runtime_error when the bus does not come up within 10 s.
    explicit SessionBus(const std::string& workDir);

    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return address_; }

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

} // namespace quorvane::test
