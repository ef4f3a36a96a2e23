// Runs a callable when the object goes out of scope: clean-up that must happen however a block
// is left.
#pragma once

#include <utility>

namespace Platform {

template <typename Callable>
class ScopeExit {
public:
    explicit ScopeExit(Callable callable) : callable_(std::move(callable)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { callable_(); }

private:
    Callable callable_;
};

}  // namespace Platform
