// The in-process notification centre: parts of one process tell each other that something
// happened without knowing each other. A notification has a name, an optional sender (compared
// by identity only, never dereferenced), a details dictionary and, for details that are no
// values (a record the observer is handed itself), objects by key.
//
// An observer names what it wants (an empty name: every name; a null object: any sender) and
// where to hear it: with no queue, synchronously on the posting thread before post() returns;
// with a queue, asynchronously on that queue. Observers are called in the order they were
// added.
//
// Thread-safe and re-entrant: any thread may post, add or remove observers, including an
// observer during its own delivery (it may remove itself or others, or post). An observer
// removed before a delivery starts is not called, including queued deliveries that have not
// run yet; a delivery already running on another thread is not waited for. An observer added
// during a delivery first hears the next notification. Unlike Subject, a post made from inside
// a delivery is delivered at once, before that post() returns, as posting synchronously
// promises.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Outside/Base/Value.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/Subscription.h"

namespace outside {

struct Notification {
    using Objects = std::map<std::string, std::any, std::less<>>;
    Notification() = default;
    Notification(std::string name, const void* object = nullptr, Value::Dictionary details = {}, Objects objects = {})
        : name(std::move(name)), object(object), details(std::move(details)), objects(std::move(objects)) {}

    std::string name;
    const void* object = nullptr;
    Value::Dictionary details;
    // Each held as the poster put it (a shared pointer, say); an observer takes it back with
    // std::any_cast of the type the key promises.
    Objects objects;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    // The process's centre.
    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Ending the subscription (destroying or cancelling it) removes the observer. It may
    // outlive the centre.
    [[nodiscard]] Subscription addObserver(std::string name, const void* object, dispatch::QueuePtr queue, Callback callback);

    void post(std::string name, const void* object = nullptr, Value::Dictionary details = {});
    void post(Notification notification);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace outside
