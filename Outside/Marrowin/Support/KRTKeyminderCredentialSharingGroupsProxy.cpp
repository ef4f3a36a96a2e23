/*
 * Sends sharing-group requests over one IPC connection, which the constructor opens and the
 * destructor invalidates. A method with a completion moves it into a shared pointer, because both
 * the connection's error handler and the reply handler need it. Replies arrive as arrays of
 * loosely typed values, so positions and types are checked before a result is handed on. The
 * selectors and argument counts of the calls must match the interface built here.
 */
#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"

#include "Outside/IPC/Connection.h"
#include "Outside/IPC/Interface.h"

const std::shared_ptr<const outside::ipc::Interface>& KRTKeyminderCredentialSharingGroupsUserNotificationsInterface() {
    // Built once by the static's initializer, which C++ runs under a guard, so proxies made on
    // several threads share one interface. The number is the argument count without the
    // completion, and the flag says whether a reply is expected:
    // "leaveGroupWithID:completionHandler:" takes 1 argument and is answered.
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        // The secure item store's group sharing tells its observers about group updates with this one method.
        auto groupSharing = outside::ipc::Interface::make("VaultringSharingGroupNotificationProtocol");
        groupSharing->addMethod("groupsUpdatedWithInfos:", 1, false);
        auto p = outside::ipc::Interface::make("KRTKeyminderCredentialSharingGroupsUserNotificationsProtocol");
        // Adoption is what makes the short "groupsUpdatedWithInfos:" callable here, as it is not
        // added to this protocol directly.
        p->adopt(*groupSharing);
        p->addMethod("notifyUserAboutSharedSavedAccountsInRecentlyDeleted:", 0, true);
        p->addMethod("setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault:", 1, false);
        p->addMethod("leaveGroupWithID:completionHandler:", 1, true);
        p->addMethod("deleteGroupWithID:completionHandler:", 1, true);
        p->addMethod("groupsUpdatedWithInfos:shouldForceShowingNotifications:completionHandler:", 2, true);
        p->addMethod("fetchSharingGroupsThatIncludeFamilyMembers:", 0, true);
        p->addMethod("fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion:", 0, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}

KRTKeyminderCredentialSharingGroupsProxy::KRTKeyminderCredentialSharingGroupsProxy()
    : KRTKeyminderCredentialSharingGroupsProxy(std::string(KRTKeyminderCredentialSharingGroupsServiceName)) {}

KRTKeyminderCredentialSharingGroupsProxy::KRTKeyminderCredentialSharingGroupsProxy(std::string serviceName)
    : connection_(outside::ipc::Connection::makeForService(std::move(serviceName))) {
    // The interface is set before resume(), so the connection knows its methods before it starts
    // carrying messages.
    connection_->setRemoteObjectInterface(KRTKeyminderCredentialSharingGroupsUserNotificationsInterface());
    connection_->resume();
}

// Callbacks still pending hold the shared completion and not this object, so one that runs late
// does not touch a destroyed proxy.
KRTKeyminderCredentialSharingGroupsProxy::~KRTKeyminderCredentialSharingGroupsProxy() { connection_->invalidate(); }

void KRTKeyminderCredentialSharingGroupsProxy::fetchSharingGroupsThatIncludeFamilyMembers(GroupsCompletion completion) {
    auto shared = std::make_shared<GroupsCompletion>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(std::nullopt, e); })
        .call("fetchSharingGroupsThatIncludeFamilyMembers:", {}, [shared](outside::Value::Array reply) {
            std::optional<outside::Value::Array> groups;
            std::optional<outside::Error> error;
            // An empty array and no array stay distinct: a reply starting with an empty array
            // gives an empty list, while one starting with null gives none. An empty reply leaves
            // both the groups and the error unset.
            if (!reply.empty() && reply.front().asArray()) groups = *reply.front().asArray();
            if (reply.size() > 1) {
                if (auto e = reply[1].asError()) error = *e;
            }
            (*shared)(std::move(groups), std::move(error));
        });
}

namespace {

// Reads an optional error from a reply position. A reply too short for the index, or a value of
// another type there, counts as no error: a reply holding only a count has none at index 1.
std::optional<outside::Error> errorAt(const outside::Value::Array& reply, std::size_t index) {
    if (reply.size() > index) {
        if (auto e = reply[index].asError()) return *e;
    }
    return std::nullopt;
}

}  // namespace

void KRTKeyminderCredentialSharingGroupsProxy::fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
    std::function<void(std::optional<std::uint64_t>, std::optional<outside::Error>)> completion) {
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(std::nullopt, e); })
        .call("fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion:", {}, [shared](outside::Value::Array reply) {
            std::optional<std::uint64_t> count;
            if (!reply.empty()) {
                // A negative number or another type becomes none, so the cast cannot wrap to a
                // huge count. A reply of 0 stays a real count of zero.
                if (auto n = reply.front().asInt64(); n && *n >= 0) count = static_cast<std::uint64_t>(*n);
            }
            (*shared)(count, errorAt(reply, 1));
        });
}

// Sent without an error handler or a reply block, so the caller does not learn whether it arrived.
void KRTKeyminderCredentialSharingGroupsProxy::groupsUpdatedWithInfos(outside::Value::Array infos) {
    connection_->remoteObjectProxy().call("groupsUpdatedWithInfos:", {outside::Value(std::move(infos))});
}

void KRTKeyminderCredentialSharingGroupsProxy::groupsUpdatedWithInfos(outside::Value::Array infos, bool shouldForceShowingNotifications,
                                                                     std::function<void(std::optional<outside::Error>)> completion) {
    // The reply's content is ignored; its arrival alone means success, and an error here can only
    // come from the connection.
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(e); })
        .call("groupsUpdatedWithInfos:shouldForceShowingNotifications:completionHandler:",
              {outside::Value(std::move(infos)), outside::Value(shouldForceShowingNotifications)},
              [shared](outside::Value::Array) { (*shared)(std::nullopt); });
}

void KRTKeyminderCredentialSharingGroupsProxy::leaveGroupWithID(const std::string& groupID,
                                                               std::function<void(std::optional<outside::Error>)> completion) {
    callAnsweringError("leaveGroupWithID:completionHandler:", groupID, std::move(completion));
}

void KRTKeyminderCredentialSharingGroupsProxy::deleteGroupWithID(const std::string& groupID,
                                                                std::function<void(std::optional<outside::Error>)> completion) {
    callAnsweringError("deleteGroupWithID:completionHandler:", groupID, std::move(completion));
}

// Serves selectors that take one group identifier and answer with an optional error at position 0.
// Connection errors and the service's own errors reach the completion through the same parameter.
void KRTKeyminderCredentialSharingGroupsProxy::callAnsweringError(const char* selector, const std::string& groupID,
                                                                 std::function<void(std::optional<outside::Error>)> completion) {
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(e); })
        .call(selector, {outside::Value(groupID)}, [shared](outside::Value::Array reply) { (*shared)(errorAt(reply, 0)); });
}

// Registered without a reply, so it has no completion to offer.
void KRTKeyminderCredentialSharingGroupsProxy::setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(bool ignore) {
    connection_->remoteObjectProxy().call("setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault:", {outside::Value(ignore)});
}

void KRTKeyminderCredentialSharingGroupsProxy::notifyUserAboutSharedSavedAccountsInRecentlyDeleted(
    std::function<void(bool notified, std::optional<outside::Error> connectionError)> completion) {
    auto shared = std::make_shared<decltype(completion)>(std::move(completion));
    // The error separates the two kinds of false: with an error the connection failed, without one
    // the agent answered false or sent no usable boolean.
    connection_->remoteObjectProxyWithErrorHandler([shared](const outside::Error& e) { (*shared)(false, e); })
        .call("notifyUserAboutSharedSavedAccountsInRecentlyDeleted:", {}, [shared](outside::Value::Array reply) {
            (*shared)(!reply.empty() && reply.front().asBool().value_or(false), std::nullopt);
        });
}
