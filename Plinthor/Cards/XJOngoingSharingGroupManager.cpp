#include "Plinthor/Cards/XJOngoingSharingGroupManager.h"

#include <memory>

#include "Outside/Marrowin/Support/KRTKeyminderCredentialSharingGroupsProxy.h"

void XJOngoingSharingGroupManager::fetchSharingGroupsThatIncludeFamilyMembers(Completion completion) {
    // The reply holds the proxy, so it lives until the agent has answered.
    auto proxy = std::make_shared<KRTKeyminderCredentialSharingGroupsProxy>();
    proxy->fetchSharingGroupsThatIncludeFamilyMembers(
        [proxy, completion](std::optional<outside::Value::Array> groups, std::optional<outside::Error> error) {
            if (completion) completion(std::move(groups), std::move(error));
        });
}
