// The client of the authentication agent's credential-sharing-group service
// "com.zantic.Keystile.Keyminder.CredentialSharingGroups": the password-sharing groups that
// include members of the user's family, each a dictionary ("groupID", "displayName",
// "participants", ...). The completion runs once, on the connection's queue, with the groups
// or the error (a service that cannot be reached answers with the connection's error).
//
// Thread-safe; keeps its connection until it is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/Error.h"
#include "Outside/Base/Value.h"

namespace outside::ipc {
class Connection;
class Interface;
}  // namespace outside::ipc

inline constexpr std::string_view KRTKeyminderCredentialSharingGroupsServiceName = "com.zantic.Keystile.Keyminder.CredentialSharingGroups";
// Errors of the service's group operations: 1 no such group, 2 contributions could not move
// back, 3 the group sharing cannot carry the request.
inline constexpr std::string_view KRTKeyminderCredentialSharingGroupsErrorDomain = "KRTKeyminderCredentialSharingGroupsErrorDomain";

// The service's protocol; it adopts the group sharing's notification protocol.
const std::shared_ptr<const outside::ipc::Interface>& KRTKeyminderCredentialSharingGroupsUserNotificationsInterface();

class KRTKeyminderCredentialSharingGroupsProxy {
public:
    using GroupsCompletion = std::function<void(std::optional<outside::Value::Array> groups, std::optional<outside::Error> error)>;

    KRTKeyminderCredentialSharingGroupsProxy();
    explicit KRTKeyminderCredentialSharingGroupsProxy(std::string serviceName);
    ~KRTKeyminderCredentialSharingGroupsProxy();

    void fetchSharingGroupsThatIncludeFamilyMembers(GroupsCompletion completion);
    void fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion(
        std::function<void(std::optional<std::uint64_t> count, std::optional<outside::Error> error)> completion);
    // Group update infos as dictionaries (see the agent's sharing-groups service). The form
    // without a completion does not force notifications and is not answered.
    void groupsUpdatedWithInfos(outside::Value::Array infos);
    void groupsUpdatedWithInfos(outside::Value::Array infos, bool shouldForceShowingNotifications,
                                std::function<void(std::optional<outside::Error> connectionError)> completion);
    void leaveGroupWithID(const std::string& groupID, std::function<void(std::optional<outside::Error>)> completion);
    void deleteGroupWithID(const std::string& groupID, std::function<void(std::optional<outside::Error>)> completion);
    void setDebugIgnoreDateChecksForRecentlyDeletedNotificationsDefault(bool ignore);
    // Asks the agent to tell the user about their shared accounts in Recently Deleted; false
    // when the agent could not (a locked device) or cannot be reached.
    void notifyUserAboutSharedSavedAccountsInRecentlyDeleted(
        std::function<void(bool notified, std::optional<outside::Error> connectionError)> completion);

private:
    // A group operation whose one reply argument is an optional error.
    void callAnsweringError(const char* selector, const std::string& groupID, std::function<void(std::optional<outside::Error>)> completion);

    std::shared_ptr<outside::ipc::Connection> connection_;
};
