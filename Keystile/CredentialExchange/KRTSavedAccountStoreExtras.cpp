// Saved-account records as credential exchange items.
#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"

#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

using Credential = HZImportableCredential;
using FieldType = HZImportableEditableField::FieldType;

Credential::TOTP::Algorithm algorithmOf(outside::marrowin::OTPAlgorithm algorithm) {
    switch (algorithm) {
    case outside::marrowin::OTPAlgorithm::SHA256: return Credential::TOTP::Algorithm::sha256;
    case outside::marrowin::OTPAlgorithm::SHA512: return Credential::TOTP::Algorithm::sha512;
    case outside::marrowin::OTPAlgorithm::SHA1: break;
    }
    return Credential::TOTP::Algorithm::sha1;
}

outside::Data freshIdentifier() {
    const outside::UUID id = outside::UUID::random();
    return outside::Data(id.bytes().begin(), id.bytes().end());
}

HZImportableEditableField field(FieldType type, std::string value, std::optional<outside::Data> id) {
    return {std::move(id), type, std::move(value), std::nullopt};
}

}  // namespace

std::optional<HZImportableItem> hz_importableItem(const KRTSavedAccount& savedAccount) {
    // An account without a user name is not exported.
    if (!savedAccount.user()) return std::nullopt;
    const std::string& user = *savedAccount.user();

    HZImportableItem item;
    item.id = freshIdentifier();
    item.lastModified = savedAccount.lastModifiedDate().value_or(outside::dispatch::wallNow());
    item.created = savedAccount.creationDate().value_or(*item.lastModified);
    item.title = savedAccount.effectiveTitle();

    if (savedAccount.password()) {
        HZImportableCredentialScope scope;
        std::vector<std::string> sites = savedAccount.userVisibleSites();
        sites.insert(sites.end(), savedAccount.additionalSites().begin(), savedAccount.additionalSites().end());
        for (const auto& site : sites) {
            if (auto url = outside::URL::parse("https://" + site); url && url->host()) {
                scope.urls.push_back(std::move(*url));
            } else {
                KRTOSLogAuthorization().error("Could not create URL from {}", {outside::log::Priv(site)});
            }
        }
        item.scope = std::move(scope);
        item.credentials.push_back({Credential::BasicAuthentication{field(FieldType::string, user, freshIdentifier()),
                                                                    field(FieldType::concealedString, *savedAccount.password(), freshIdentifier())}});
    }
    // Only the first generator travels.
    if (!savedAccount.totpGenerators().empty()) {
        const auto& generator = savedAccount.totpGenerators().front();
        Credential::TOTP totp;
        totp.secret = generator.keyData();
        totp.period = static_cast<std::uint16_t>(std::clamp<std::int64_t>(generator.codeGenerationPeriod(), 0, 0xFFFF));
        totp.digits = static_cast<std::uint16_t>(std::clamp<std::int64_t>(generator.numberOfDigitsInCode(), 0, 0xFFFF));
        totp.userName = user;
        totp.algorithm = algorithmOf(generator.otpAlgorithm());
        item.credentials.push_back({std::move(totp)});
    }
    if (savedAccount.notesEntry()) {
        item.credentials.push_back({Credential::Note{field(FieldType::string, *savedAccount.notesEntry(), std::nullopt)}});
    }
    if (savedAccount.passkeyCredentialID() && savedAccount.passkeyRelyingPartyID() && savedAccount.passkeyUserHandle()) {
        // A passkey whose private key cannot be had takes its whole item with it.
        if (!savedAccount.passkeyPrivateKey()) return std::nullopt;
        Credential::Passkey passkey;
        passkey.credentialID = savedAccount.passkeyCredentialID()->rawValue;
        passkey.relyingPartyIdentifier = savedAccount.passkeyRelyingPartyID()->rawValue;
        passkey.userName = user;
        passkey.userDisplayName = user;
        const std::string& handle = *savedAccount.passkeyUserHandle();
        passkey.userHandle = outside::Data(handle.begin(), handle.end());
        passkey.key = *savedAccount.passkeyPrivateKey();
        item.credentials.push_back({std::move(passkey)});
    }
    return item;
}

void hz_importableItems(const KRTSavedAccountStore& store, std::vector<KRTSavedAccountPtr> forSavedAccounts,
                        std::function<void(std::vector<HZImportableItem>)> completion) {
    store.queue()->async([accounts = std::move(forSavedAccounts), completion = std::move(completion)] {
        std::vector<HZImportableItem> items;
        items.reserve(accounts.size());
        for (const auto& account : accounts) {
            if (!account) continue;
            if (auto item = hz_importableItem(*account)) items.push_back(std::move(*item));
        }
        outside::dispatch::Queue::main()->async([completion, items = std::move(items)]() mutable {
            if (completion) completion(std::move(items));
        });
    });
}
