#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

#include "Outside/Contacts/ContactStore.h"
#include "Outside/Log/Log.h"

namespace {

const outside::log::Handle& memberDataLog() {
    static const outside::log::Handle handle("com.zantic.Keystile", "group-members");
    return handle;
}

}  // namespace

const std::shared_ptr<_HZAccountSharingGroupMemberDataManager>& _HZAccountSharingGroupMemberDataManager::sharedManager() {
    static const auto manager = std::make_shared<_HZAccountSharingGroupMemberDataManager>(outside::contacts::ContactStore::defaultStore());
    return manager;
}

_HZAccountSharingGroupMemberDataManager::_HZAccountSharingGroupMemberDataManager(std::shared_ptr<outside::contacts::ContactStore> contacts)
    : contacts_(std::move(contacts)) {}

std::optional<outside::contacts::Contact> _HZAccountSharingGroupMemberDataManager::fetchContactForUserHandle(std::string_view handle) {
    if (handle.empty() || !contacts_) return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        if (auto it = found_.find(handle); it != found_.end()) return it->second;
    }
    auto found = contacts_->firstContactMatchingHandle(handle);
    if (!found) {
        memberDataLog().error("Cannot read the contacts: {}", {outside::log::Pub(found.error().debugDescription())});
        return std::nullopt;
    }
    if (!*found) return std::nullopt;
    std::lock_guard lock(mutex_);
    found_.emplace(std::string(handle), **found);
    return *found;
}

std::string _HZAccountSharingGroupMemberDataManager::displayNameForOriginalContributorParticipantID(
    const std::optional<std::string>& participantID, std::string_view) {
    if (participantID) {
        if (auto contact = fetchContactForUserHandle(*participantID)) {
            std::string name = contact->givenName;
            if (!contact->familyName.empty()) name += (name.empty() ? "" : " ") + contact->familyName;
            if (!name.empty()) return name;
        }
    }
    return "Unknown";
}
