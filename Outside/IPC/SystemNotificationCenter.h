// System-wide named notifications: a name posted in one process reaches the observers of that
// name in every process of the user. They carry nothing but the name.
//
// Carried as the D-Bus signal `Posted(s name)` of interface "com.zantic.Lumora.Notifications"
// at path "/com/zantic/Lumora/Notifications" on the user's session bus. Without a session bus
// notifications stay inside the process; that is logged once.
//
// Thread-safe. Observers run on the queue they were added with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace outside::dispatch {
class Queue;
}

namespace outside::ipc {

class SystemNotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const std::string& name)>;

    static SystemNotificationCenter& shared();

    Token addObserver(std::string name, std::shared_ptr<dispatch::Queue> queue, Handler handler);
    void removeObserver(Token token);
    void post(const std::string& name);
    // True when notifications cross processes (a session bus was reached).
    bool isSystemWide() const;

    struct Impl;

private:
    SystemNotificationCenter();
    Impl* impl_;  // lives for the whole process
};

}  // namespace outside::ipc
