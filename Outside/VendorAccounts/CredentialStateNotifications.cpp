/*
 * Keeps the process's credential-state handlers and passes notices on to them. Registration and
 * removal edit a list under the mutex; notify drops a notice that is not for the running app,
 * copies the handlers under the same mutex and queues one call per handler on a shared serial
 * queue, so its caller does not wait for them.
 */
#include "Outside/VendorAccounts/CredentialStateNotifications.h"

#include <algorithm>

#include "Outside/Dispatch/Queue.h"
#include "Outside/Log/Log.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

namespace outside::vendoraccounts {

namespace {

const dispatch::QueuePtr& notificationQueue() {
    static const dispatch::QueuePtr queue = dispatch::Queue::makeSerial("com.zantic.outside.VendorAccounts.notifications");
    return queue;
}

}  // namespace

CredentialStateNotifications& CredentialStateNotifications::shared() {
    static auto* service = new CredentialStateNotifications;  // handlers may outlive static destruction order
    return *service;
}

std::uint64_t CredentialStateNotifications::registerHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    // Tokens count up from 1 and are not reused, so a stale token cannot remove a later handler.
    const auto token = nextToken_++;
    registrations_.push_back({token, std::move(handler)});
    return token;
}

// A notice already queued holds its own copy of the handler, so the handler can still be called
// after this returns; an unknown token changes nothing.
void CredentialStateNotifications::unregisterHandler(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    std::erase_if(registrations_, [&](const Registration& r) { return r.token == token; });
}

void CredentialStateNotifications::notify(const std::string& clientID, std::optional<Value> changeReport) {
    const auto app = callingApplication();
    if (!app || app->clientID != clientID) return;
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& r : registrations_) handlers.push_back(r.handler);
    }
    for (auto& handler : handlers) {
        notificationQueue()->async([handler = std::move(handler), changeReport, clientID] {
            // The completion owns its copy of clientID, so a handler may answer after its own call
            // has returned.
            handler(changeReport, [clientID](bool handled, std::optional<Error> error) {
                static const log::Handle handle("com.zantic.outside.VendorAccounts", "notifications");
                if (error) handle.error("A credential-state handler of {} failed: {}", {log::Pub(clientID), log::Pub(error->debugDescription())});
                else if (!handled) handle.info("A credential-state notice to {} was not handled", {log::Pub(clientID)});
            });
        });
    }
}

}  // namespace outside::vendoraccounts
