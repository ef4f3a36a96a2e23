#include "Keystile/Authorization/ProviderData/HZCredentialIdentityStore.h"

#include "Keystile/Authorization/ProviderData/HZOneTimeCodeCredential.h"
#include "Keystile/Authorization/ProviderData/HZPasskeyCredentialIdentity.h"
#include "Keystile/Authorization/ProviderData/HZPasswordCredentialIdentity.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Dispatch/OneAnswer.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Plinthor/IdentityStore/XJBrokerwellProxy.h"
#include "Plinthor/IdentityStore/XJCredentialProviderExtensionState.h"
#include "Plinthor/IdentityStore/XJOneTimeCodeCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasskeyCredentialIdentity.h"
#include "Plinthor/IdentityStore/XJPasswordCredentialIdentity.h"

std::shared_ptr<HZCredentialIdentityStore> HZCredentialIdentityStore::_initCredentialIdentityStore() {
    // One proxy for the store's life: it connects on first use and is reused by every call.
    return std::make_shared<HZCredentialIdentityStore>(XJBrokerwellProxy::make());
}

std::shared_ptr<HZCredentialIdentityStore> HZCredentialIdentityStore::sharedStore() {
    static const auto store = _initCredentialIdentityStore();
    return store;
}

void HZCredentialIdentityStore::getCredentialIdentitiesForService(std::shared_ptr<const HZCredentialServiceIdentifier> service,
                                                                  HZCredentialIdentityTypes credentialIdentityTypes,
                                                                  Completion completion) const {
    const std::int64_t types = credentialIdentityTypes == 0 ? 7 : static_cast<std::int64_t>(credentialIdentityTypes & 7);
    std::string identifier = service ? service->identifier() : std::string();
    const std::int64_t serviceType = service ? service->krtServiceIdentifierType() : 0;
    proxy_->fetchCredentialIdentitiesForService(std::move(identifier), serviceType, types, std::move(completion));
}

outside::Result<HZCredentialIdentityStore::IdentityList> HZCredentialIdentityStore::credentialIdentities(
    std::shared_ptr<const HZCredentialServiceIdentifier> service, HZCredentialIdentityTypes credentialIdentityTypes,
    std::chrono::milliseconds deadline) const {
    // The wait has a deadline: a service that never answers would otherwise hold the caller
    // for ever. Missing it is a failure, never an empty answer.
    auto list = outside::dispatch::waitForOneAnswer<IdentityList>(
        deadline, [&](std::function<void(IdentityList)> settle) {
            getCredentialIdentitiesForService(std::move(service), credentialIdentityTypes, std::move(settle));
        });
    if (!list) {
        return outside::Error::withDescription(std::string(HZCredentialIdentityStoreErrorDomain), 0,
                                               "The identity service did not answer the lookup.");
    }
    return std::move(*list);
}

namespace {

// The identity service's kinds: URL (1) and app (2) keep their number, everything else is a domain.
std::int64_t serviceType(const HZCredentialServiceIdentifier* service) {
    if (!service) return 0;
    const auto type = static_cast<std::int64_t>(service->type());
    return type == 1 || type == 2 ? type : 0;
}

}  // namespace

std::vector<std::shared_ptr<XJCredentialIdentity>> HZCredentialIdentityStore::lumoraCredentialIdentitiesFromCredentialIdentities(
    const IdentityEntries& identities) {
    std::vector<std::shared_ptr<XJCredentialIdentity>> out;
    out.reserve(identities.size());
    for (const auto& identity : identities) {
        if (!identity) continue;
        const auto service = identity->serviceIdentifier();
        std::string serviceString = service ? service->identifier() : std::string();
        const std::int64_t type = serviceType(service.get());
        // A record the provider gave no identifier for goes without one.
        std::optional<std::string> record = identity->recordIdentifier();
        if (const auto* passkey = dynamic_cast<const HZPasskeyCredentialIdentity*>(identity.get())) {
            out.push_back(std::make_shared<XJPasskeyCredentialIdentity>(std::move(serviceString), type, std::move(record), identity->user(),
                                                                        identity->rank(), outside::base64Encode(passkey->credentialID()),
                                                                        outside::base64Encode(passkey->userHandle())));
        } else if (dynamic_cast<const HZOneTimeCodeCredentialIdentity*>(identity.get())) {
            out.push_back(std::make_shared<XJOneTimeCodeCredentialIdentity>(std::move(serviceString), type, std::nullopt, std::move(record),
                                                                            identity->user(), identity->rank()));
        } else {
            out.push_back(std::make_shared<XJPasswordCredentialIdentity>(std::move(serviceString), type,
                                                                         service ? service->displayName() : std::nullopt, std::move(record),
                                                                         identity->user(), identity->rank()));
        }
    }
    return out;
}

std::optional<outside::Error> HZCredentialIdentityStore::credentialIdentityStoreErrorFromXJExternalCredentialIdentityStoreError(
    const std::optional<outside::Error>& error) {
    if (!error) return std::nullopt;
    // The source domain is not looked at: a connection failure is an internal failure too.
    const std::int64_t code = error->code == 1 || error->code == 2 ? error->code : 0;
    return outside::Error(std::string(HZCredentialIdentityStoreErrorDomain), code, error->userInfo);
}

HZCredentialIdentityStore::WriteCompletion HZCredentialIdentityStore::answering(WriteCompletion completion) {
    // Without a completion nothing is reported, but the service still gets one to call.
    if (!completion) return [](bool, std::optional<outside::Error>) {};
    return [completion = std::move(completion)](bool success, std::optional<outside::Error> error) {
        if (!success && !error) {
            KRTOSLogAuthorization().fault("nil error returned for failed operation");
            completion(false, outside::Error(std::string(HZCredentialIdentityStoreErrorDomain), 0));
            return;
        }
        completion(success, credentialIdentityStoreErrorFromXJExternalCredentialIdentityStoreError(error));
    };
}

void HZCredentialIdentityStore::getCredentialIdentityStoreStateWithCompletion(StateCompletion completion) const {
    if (!completion) return;
    proxy_->getCredentialProviderExtensionStateWithCompletion([completion = std::move(completion)](auto state) {
        completion(state ? HZCredentialIdentityStoreState(state->isEnabled(), state->supportsIncrementalUpdates())
                         : HZCredentialIdentityStoreState(false, false));
    });
}

void HZCredentialIdentityStore::saveCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const {
    proxy_->saveCredentialIdentities(lumoraCredentialIdentitiesFromCredentialIdentities(identities), answering(std::move(completion)));
}

void HZCredentialIdentityStore::removeCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const {
    proxy_->removeCredentialIdentities(lumoraCredentialIdentitiesFromCredentialIdentities(identities), answering(std::move(completion)));
}

void HZCredentialIdentityStore::replaceCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const {
    proxy_->replaceCredentialIdentitiesWithIdentities(lumoraCredentialIdentitiesFromCredentialIdentities(identities),
                                                      answering(std::move(completion)));
}

void HZCredentialIdentityStore::removeAllCredentialIdentitiesWithCompletion(WriteCompletion completion) const {
    proxy_->removeAllCredentialIdentitiesWithCompletion(answering(std::move(completion)));
}

namespace {

HZCredentialIdentityStore::IdentityEntries entries(const HZCredentialIdentityStore::PasswordIdentities& identities) {
    return HZCredentialIdentityStore::IdentityEntries(identities.begin(), identities.end());
}

}  // namespace

void HZCredentialIdentityStore::saveCredentialIdentities(const PasswordIdentities& identities, WriteCompletion completion) const {
    saveCredentialIdentityEntries(entries(identities), std::move(completion));
}

void HZCredentialIdentityStore::removeCredentialIdentities(const PasswordIdentities& identities, WriteCompletion completion) const {
    removeCredentialIdentityEntries(entries(identities), std::move(completion));
}

void HZCredentialIdentityStore::replaceCredentialIdentitiesWithIdentities(const PasswordIdentities& identities,
                                                                         WriteCompletion completion) const {
    replaceCredentialIdentityEntries(entries(identities), std::move(completion));
}
