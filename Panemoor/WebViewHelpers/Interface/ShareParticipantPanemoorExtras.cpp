#include "Panemoor/WebViewHelpers/Interface/ShareParticipantPanemoorExtras.h"

#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Contacts/KRTContactStoreManager.h"

namespace {

const outside::log::Handle& shareParticipantSharedTabGroupsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora", "SharedTabGroups");
    return handle;
}

// What may be logged of an error in public: its domain and code, never its details (which can
// hold paths or the user's data).
std::string shareParticipantPrivacyPreservingDescription(const outside::Error& error) {
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code);
}

}  // namespace

const std::string& lumora_shareParticipantIdentifier(const outside::contacts::Contact& contact) { return contact.shareParticipantIdentifier; }

void lumora_setShareParticipantIdentifier(outside::contacts::Contact& contact, std::string identifier) {
    contact.shareParticipantIdentifier = std::move(identifier);
}

const std::vector<std::string>& lumora_contactKeysToFetch() {
    // The contact view shows the names and addresses; the avatar view needs the names only, so
    // the contact view's keys cover both.
    static const std::vector<std::string> keys{KRTContactGivenNameKey, KRTContactFamilyNameKey, KRTContactEmailAddressesKey,
                                               KRTContactPhoneNumbersKey};
    return keys;
}

outside::contacts::Contact lumora_contact(const QSShareParticipant& participant) {
    const auto manager = KRTContactStoreManager::sharedContactStoreManager();
    const auto& identifier = participant.userIdentity.contactIdentifier;
    if (identifier && !identifier->empty()) {
        auto found = manager->unifiedContactWithIdentifier(*identifier, lumora_contactKeysToFetch());
        if (found && *found) {
            auto contact = std::move(**found);
            lumora_setShareParticipantIdentifier(contact, participant.participantID);
            return contact;
        }
        if (!found)
            shareParticipantSharedTabGroupsLog().error("Failed to fetch contact: {}",
                                                       {outside::log::Pub(shareParticipantPrivacyPreservingDescription(found.error()))});
    }
    auto contact = manager->temporaryContactForIdentity(participant.userIdentity);
    lumora_setShareParticipantIdentifier(contact, participant.participantID);
    return contact;
}
