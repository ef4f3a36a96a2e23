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

std::shared_ptr<HZCredentialIdentityStore> HZCredentialIdentityStore::sharedStore() {
    static const auto store = [] {
        // One proxy for the store's life: it connects on first use and is reused by every call.
        auto proxy = XJBrokerwellProxy::make();
        Writer writer;
        writer.save = [proxy](auto identities, WriteCompletion c) { proxy->saveCredentialIdentities(std::move(identities), std::move(c)); };
        writer.remove = [proxy](auto identities, WriteCompletion c) { proxy->removeCredentialIdentities(std::move(identities), std::move(c)); };
        writer.replace = [proxy](auto identities, WriteCompletion c) {
            proxy->replaceCredentialIdentitiesWithIdentities(std::move(identities), std::move(c));
        };
        writer.removeAll = [proxy](WriteCompletion c) { proxy->removeAllCredentialIdentitiesWithCompletion(std::move(c)); };
        writer.state = [proxy](auto completion) {
            proxy->getCredentialProviderExtensionStateWithCompletion([completion = std::move(completion)](auto state) {
                if (!state) return completion(std::nullopt);
                completion(std::pair{state->isEnabled(), state->supportsIncrementalUpdates()});
            });
        };
        return std::make_shared<HZCredentialIdentityStore>(
            [proxy](std::string service, std::int64_t serviceType, std::int64_t types, std::function<void(RecordList)> completion) {
                proxy->fetchCredentialIdentitiesForService(std::move(service), serviceType, types,
                                                           [completion = std::move(completion)](XJBrokerwellProxy::IdentityList list) {
                                                               completion(RecordList(list.begin(), list.end()));
                                                           });
            },
            std::move(writer));
    }();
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

outside::Result<HZCredentialIdentityList> HZCredentialIdentityStore::credentialIdentities(
    std::shared_ptr<const HZCredentialServiceIdentifier> service, HZCredentialIdentityTypes credentialIdentityTypes) const {
    // The wait has a deadline: a service that never answers would otherwise hold the caller
    // for ever. Missing it is a failure, never an empty answer.
    auto list = outside::dispatch::waitForOneAnswer<HZCredentialIdentityList>(
        lookupDeadline_, [&](std::function<void(HZCredentialIdentityList)> settle) {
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
    if (!writer_.state) return completion(HZCredentialIdentityStoreState(false, false));
    writer_.state([completion = std::move(completion)](std::optional<std::pair<bool, bool>> state) {
        completion(state ? HZCredentialIdentityStoreState(state->first, state->second) : HZCredentialIdentityStoreState(false, false));
    });
}

namespace {

// A store without a way to write answers as an unreachable service does.
void unreachable(const HZCredentialIdentityStore::WriteCompletion& completion) {
    if (completion) completion(false, outside::Error(std::string(HZCredentialIdentityStoreErrorDomain), 0));
}

}  // namespace

void HZCredentialIdentityStore::saveCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const {
    if (!writer_.save) return unreachable(completion);
    writer_.save(lumoraCredentialIdentitiesFromCredentialIdentities(identities), answering(std::move(completion)));
}

void HZCredentialIdentityStore::removeCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const {
    if (!writer_.remove) return unreachable(completion);
    writer_.remove(lumoraCredentialIdentitiesFromCredentialIdentities(identities), answering(std::move(completion)));
}

void HZCredentialIdentityStore::replaceCredentialIdentityEntries(const IdentityEntries& identities, WriteCompletion completion) const {
    if (!writer_.replace) return unreachable(completion);
    writer_.replace(lumoraCredentialIdentitiesFromCredentialIdentities(identities), answering(std::move(completion)));
}

void HZCredentialIdentityStore::removeAllCredentialIdentitiesWithCompletion(WriteCompletion completion) const {
    if (!writer_.removeAll) return unreachable(completion);
    writer_.removeAll(answering(std::move(completion)));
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
