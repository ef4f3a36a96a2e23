// Saved-account records as credential exchange items.
#include "Keystile/CredentialExchange/KRTSavedAccountStoreExtras.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

namespace {

std::string algorithmName(outside::marrowin::OTPAlgorithm algorithm) {
    switch (algorithm) {
    case outside::marrowin::OTPAlgorithm::SHA256: return "sha256";
    case outside::marrowin::OTPAlgorithm::SHA512: return "sha512";
    case outside::marrowin::OTPAlgorithm::SHA1: break;
    }
    return "sha1";
}

outside::Data bytesOf(const std::string& text) { return outside::Data(text.begin(), text.end()); }

}  // namespace

HZImportableItem hz_importableItem(const KRTSavedAccount& savedAccount) {
    HZImportableItem item;
    item.id = bytesOf(savedAccount.uniqueIdentifier());
    item.title = savedAccount.effectiveTitle();
    item.created = savedAccount.creationDate();
    item.lastModified = savedAccount.lastModifiedDate();
    for (const auto& site : savedAccount.sites()) item.urls.push_back("https://" + site);
    for (const auto& site : savedAccount.additionalSites()) item.urls.push_back(site);

    if (savedAccount.user() || savedAccount.password()) {
        item.credentials.push_back({HZImportableCredential::BasicAuthentication{savedAccount.user(), savedAccount.password()}});
    }
    if (savedAccount.passkeyCredentialID() && savedAccount.passkeyRelyingPartyID() && savedAccount.passkeyPrivateKey()) {
        HZImportableCredential::Passkey passkey;
        passkey.credentialID = savedAccount.passkeyCredentialID()->rawValue;
        passkey.relyingPartyIdentifier = savedAccount.passkeyRelyingPartyID()->rawValue;
        passkey.userName = savedAccount.user().value_or("");
        passkey.userHandle = bytesOf(savedAccount.passkeyUserHandle().value_or(""));
        passkey.key = *savedAccount.passkeyPrivateKey();
        item.credentials.push_back({std::move(passkey)});
    }
    for (const auto& generator : savedAccount.totpGenerators()) {
        HZImportableCredential::TOTP totp;
        totp.secret = generator.keyData();
        totp.period = generator.codeGenerationPeriod();
        totp.digits = generator.numberOfDigitsInCode();
        totp.algorithm = algorithmName(generator.otpAlgorithm());
        totp.issuer = generator.issuer();
        totp.userName = generator.accountName();
        item.credentials.push_back({std::move(totp)});
    }
    if (savedAccount.notesEntry() && !savedAccount.notesEntry()->empty()) {
        item.credentials.push_back({HZImportableCredential::Note{*savedAccount.notesEntry()}});
    }
    return item;
}

void hz_importableItems(const KRTSavedAccountStore& store, std::vector<KRTSavedAccountPtr> forSavedAccounts,
                        std::function<void(std::vector<HZImportableItem>)> completion) {
    store.queue()->async([accounts = std::move(forSavedAccounts), completion = std::move(completion)] {
        std::vector<HZImportableItem> items;
        items.reserve(accounts.size());
        for (const auto& account : accounts) {
            if (account) items.push_back(hz_importableItem(*account));
        }
        outside::dispatch::Queue::main()->async([completion, items = std::move(items)]() mutable {
            if (completion) completion(std::move(items));
        });
    });
}
