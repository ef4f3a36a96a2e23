// Sets the process's local time zone (TZ) for a test's scope and restores the one before.
// Not thread-safe: make it before any thread reads local time.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace outside::testing {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* before = std::getenv("TZ")) before_ = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (before_) ::setenv("TZ", before_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace outside::testing
