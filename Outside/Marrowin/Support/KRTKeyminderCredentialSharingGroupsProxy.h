// The client of the authentication agent's credential-sharing-group service
// "com.zantic.Keystile.Keyminder.CredentialSharingGroups": the password-sharing groups that
// include members of the user's family, each a dictionary ("groupID", "displayName",
// "participants", ...). The completion runs once, on the connection's queue, with the groups
// or the error (a service that cannot be reached answers with the connection's error).
//
// Thread-safe; keeps its connection until it is destroyed.
#pragma once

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

const std::shared_ptr<const outside::ipc::Interface>& KRTKeyminderCredentialSharingGroupsProtocol();

class KRTKeyminderCredentialSharingGroupsProxy {
public:
    using GroupsCompletion = std::function<void(std::optional<outside::Value::Array> groups, std::optional<outside::Error> error)>;

    KRTKeyminderCredentialSharingGroupsProxy();
    explicit KRTKeyminderCredentialSharingGroupsProxy(std::string serviceName);
    ~KRTKeyminderCredentialSharingGroupsProxy();

    void fetchSharingGroupsThatIncludeFamilyMembers(GroupsCompletion completion);

private:
    std::shared_ptr<outside::ipc::Connection> connection_;
};
