/*
 * Carries events between programs through a named service with one method, which takes the two
 * codes and answers with a boolean. The receiving side is a single object per process whose mutex
 * guards both the listener and the handler table. The sending side makes a connection for each
 * event and invalidates it once the answer or an error arrives.
 */
#include "Outside/Desktop/ApplicationEvents.h"

#include <map>
#include <mutex>
#include <utility>

#include "Outside/Dispatch/Queue.h"
#include "Outside/IPC/ExportedObject.h"
#include "Outside/IPC/Interface.h"
#include "Outside/IPC/Listener.h"

namespace outside::desktop {

namespace {

constexpr const char* kHandleEvent = "handleEventOfClass:eventID:";

// Built once and used by both the receiver and the sender, so the two ends agree on the method and
// its argument count.
std::shared_ptr<const ipc::Interface> eventInterface() {
    static const std::shared_ptr<const ipc::Interface> i = [] {
        auto made = ipc::Interface::make("ApplicationEvents");
        made->addMethod(kHandleEvent, 2, true);
        return std::shared_ptr<const ipc::Interface>(std::move(made));
    }();
    return i;
}

struct Receiver : ipc::ListenerDelegate {
    std::mutex mutex;
    ipc::Listener::Ptr listener;
    std::map<std::pair<std::uint32_t, std::uint32_t>, ApplicationEvents::Handler> handlers;

    // Returns a copy, so the handler runs without the lock and may itself set or remove handlers.
    ApplicationEvents::Handler handlerFor(std::uint32_t eventClass, std::uint32_t eventID) {
        std::lock_guard lock(mutex);
        auto found = handlers.find({eventClass, eventID});
        return found == handlers.end() ? nullptr : found->second;
    }
    bool shouldAcceptNewConnection(ipc::Listener&, const ipc::Connection::Ptr& connection) override {
        connection->setExportedInterface(eventInterface());
        auto table = std::make_shared<ipc::MethodTable>();
        // Capturing this is sound because the static in receiver() keeps the object for the life
        // of the process.
        table->on(kHandleEvent, [this](ipc::Invocation& i) {
            const auto eventClass = i.arguments[0].asUInt64(), eventID = i.arguments[1].asUInt64();
            // Tests that both arguments are numbers, not that they are nonzero: a code of 0 is
            // valid. Other argument types find no handler and are answered with false.
            auto handler = eventClass && eventID ? handlerFor(static_cast<std::uint32_t>(*eventClass), static_cast<std::uint32_t>(*eventID)) : nullptr;
            if (handler) dispatch::Queue::main()->async(handler);
            // True says that a handler was found and queued on the main queue, not that it has
            // finished.
            i.reply({Value(handler != nullptr)});
        });
        connection->setExportedObject(table);
        connection->resume();
        return true;
    }
};

const std::shared_ptr<Receiver>& receiver() {
    static const auto shared = std::make_shared<Receiver>();
    return shared;
}

}  // namespace

std::string ApplicationEvents::serviceName(std::string_view application) { return "com.zantic.ApplicationEvents." + std::string(application); }

Status ApplicationEvents::setEventHandler(const std::string& application, std::uint32_t eventClass, std::uint32_t eventID, Handler handler) {
    const auto& r = receiver();
    // Held while the listener starts, so two first calls cannot start two listeners.
    std::lock_guard lock(r->mutex);
    if (!r->listener) {
        // The application name matters only here; later calls add to the running listener whatever
        // name they give. On failure no handler is stored, and the next call tries again.
        auto listener = ipc::Listener::startForService(serviceName(application), r);
        if (!listener.ok()) return listener.error();
        r->listener = *listener;
    }
    r->handlers[{eventClass, eventID}] = std::move(handler);
    return {};
}

void ApplicationEvents::removeAllEventHandlers() {
    const auto& r = receiver();
    std::lock_guard lock(r->mutex);
    // A handler already queued on the main queue is a copy and still runs.
    r->handlers.clear();
    if (r->listener) r->listener->invalidate();
    r->listener.reset();
}

void ApplicationEvents::sendEvent(const std::string& application, std::uint32_t eventClass, std::uint32_t eventID,
                                  std::function<void(bool)> completion) {
    auto connection = ipc::Connection::makeForRunningService(serviceName(application));
    connection->setRemoteObjectInterface(eventInterface());
    connection->resume();
    // Exactly one of the reply and the error handler runs.
    auto finish = [connection, completion = std::move(completion)](bool handled) {
        // The closure holds the connection, which keeps it alive until this point.
        connection->invalidate();
        if (completion) dispatch::Queue::main()->async([completion, handled] { completion(handled); });
    };
    connection->remoteObjectProxyWithErrorHandler([finish](const Error&) { finish(false); })
        .call(kHandleEvent, {Value(eventClass), Value(eventID)}, [finish](Value::Array reply) {
            // An empty reply, or one that is not a boolean, counts as not handled.
            finish(!reply.empty() && reply[0].asBool().value_or(false));
        });
}

}  // namespace outside::desktop
