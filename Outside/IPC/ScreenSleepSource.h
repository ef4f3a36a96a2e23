// Whether the user's screen sleeps, as the login manager knows it: the idle hint of the user's
// graphical session (the session this process belongs to, else the user's display session),
// read from the login manager on the system bus and followed through its property changes.
// The desktop sets the hint when the session goes idle, which is when it blanks the screen.
//
// Without libsystemd, a system bus, a login manager or a session there is nobody in front of a
// screen this process can see: start() answers null and the screen counts as asleep.
//
// The source runs its own thread for the life of the process (the programs' shared activity
// scheduler is its one user); `onChange` is called there, first with the state at start.
#pragma once

#include <functional>
#include <memory>

namespace outside::ipc {

class ScreenSleepSource {
public:
    static std::shared_ptr<ScreenSleepSource> start(std::function<void(bool asleep)> onChange);

    struct Impl;
    explicit ScreenSleepSource(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace outside::ipc
