#include "Keystile/Authorization/ProviderData/HZCredentialIdentityStore.h"

#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Outside/Dispatch/OneAnswer.h"
#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"

std::shared_ptr<HZCredentialIdentityStore> HZCredentialIdentityStore::sharedStore() {
    static const auto store = std::make_shared<HZCredentialIdentityStore>(
        [](std::string service, std::int64_t serviceType, std::int64_t types, std::function<void(RecordList)> completion) {
            static const auto proxy = XJBrokerwellProxy::make();
            proxy->fetchCredentialIdentitiesForService(std::move(service), serviceType, types,
                                                       [completion = std::move(completion)](XJBrokerwellProxy::IdentityList list) {
                                                           completion(RecordList(list.begin(), list.end()));
                                                       });
        });
    return store;
}

std::shared_ptr<HZCredentialIdentity> HZCredentialIdentityStore::identityFromRecord(const XJCredentialIdentity& record) {
    switch (record.type()) {
    case XJCredentialIdentityTypePassword: return HZPasswordCredentialIdentity::initWithFoundationCredentialIdentity(record);
    case XJCredentialIdentityTypePasskey: return HZPasskeyCredentialIdentity::initWithFoundationCredentialIdentity(record);
    case XJCredentialIdentityTypeOneTimeCode: return HZOneTimeCodeCredentialIdentity::initWithFoundationCredentialIdentity(record);
    default: return nullptr;
    }
}

void HZCredentialIdentityStore::getCredentialIdentitiesForService(std::shared_ptr<const HZCredentialServiceIdentifier> service,
                                                                  HZCredentialIdentityTypes credentialIdentityTypes,
                                                                  Completion completion) const {
    const std::int64_t types = credentialIdentityTypes == 0 ? 7 : static_cast<std::int64_t>(credentialIdentityTypes & 7);
    std::string identifier = service ? service->identifier() : std::string();
    const std::int64_t serviceType = service ? service->krtServiceIdentifierType() : 0;
    fetcher_(std::move(identifier), serviceType, types, [completion = std::move(completion)](RecordList records) {
        HZCredentialIdentityList identities;
        identities.reserve(records.size());
        for (const auto& record : records)
            if (record)
                if (auto identity = identityFromRecord(*record)) identities.push_back(std::move(identity));
        completion(std::move(identities));
    });
}

HZCredentialIdentityList HZCredentialIdentityStore::credentialIdentities(std::shared_ptr<const HZCredentialServiceIdentifier> service,
                                                                         HZCredentialIdentityTypes credentialIdentityTypes) const {
    // A fetcher that never answers leaves nothing to show rather than a caller blocked for ever.
    auto list = outside::dispatch::waitForOneAnswer<HZCredentialIdentityList>(
        lookupDeadline_, [&](std::function<void(HZCredentialIdentityList)> settle) {
            getCredentialIdentitiesForService(std::move(service), credentialIdentityTypes, std::move(settle));
        });
    return list ? std::move(*list) : HZCredentialIdentityList{};
}
