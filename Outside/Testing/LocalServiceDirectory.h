// Named services of a test live in a directory of their own: while an object exists, service
// sockets go to <dir>/sockets and on-demand start looks in <dir>/registry (empty, so a service
// nobody listens for is unavailable rather than started). For tests; one at a time.
#pragma once

#include <filesystem>

namespace outside::testing {

class LocalServiceDirectory {
public:
    explicit LocalServiceDirectory(const std::filesystem::path& directory);
    ~LocalServiceDirectory();
    LocalServiceDirectory(const LocalServiceDirectory&) = delete;
    LocalServiceDirectory& operator=(const LocalServiceDirectory&) = delete;
};

}  // namespace outside::testing
