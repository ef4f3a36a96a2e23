// System-wide named notifications: a name posted in one process reaches the observers of that
// name in every process of the user. A post carries the name and, when given, a text payload
// (what it means is the poster's and the observers' to agree on).
//
// Carried as the D-Bus signals `Posted(s name)` and `PostedWithPayload(s name, s payload)` of
// interface "com.zantic.Lumora.Notifications" at path "/com/zantic/Lumora/Notifications" on the
// user's session bus. Without a session bus notifications stay inside the process; that is
// logged once. A process hears its own posts too.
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
    // Told of every post of the name: the payload is empty for a post without one.
    using PayloadHandler = std::function<void(const std::string& name, const std::string& payload)>;

    static SystemNotificationCenter& shared();

    Token addObserver(std::string name, std::shared_ptr<dispatch::Queue> queue, Handler handler);
    Token addPayloadObserver(std::string name, std::shared_ptr<dispatch::Queue> queue, PayloadHandler handler);
    void removeObserver(Token token);
    void post(const std::string& name);
    // The payload must be valid UTF-8 text without NUL characters (a bus string).
    void post(const std::string& name, const std::string& payload);
    // True when notifications cross processes (a session bus was reached).
    bool isSystemWide() const;

    struct Impl;

private:
    SystemNotificationCenter();
    Impl* impl_;  // lives for the whole process
};

}  // namespace outside::ipc
