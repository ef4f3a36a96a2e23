// Points the session bus (DBUS_SESSION_BUS_ADDRESS) at an address of the test's choosing while
// it lives, and puts back what was there. Header-only; not for tests that run threads reading
// the environment meanwhile.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace outside::testing {

class SessionBusAddress {
public:
    explicit SessionBusAddress(const std::string& address) {
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SessionBusAddress() {
        if (saved_) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    SessionBusAddress(const SessionBusAddress&) = delete;
    SessionBusAddress& operator=(const SessionBusAddress&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace outside::testing
