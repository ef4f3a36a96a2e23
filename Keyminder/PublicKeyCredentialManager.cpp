#include "Keyminder/PublicKeyCredentialManager.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Keyminder/CTAPCommandEncoding.h"
#include "Keyminder/KeyminderLog.h"
#include "Keyminder/PRFSecrets.h"
#include "Keyminder/PublicKeyCredentialTestEntryPoints.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"

namespace outside::keyminder {

using Keys = KRTVaultringPasskey::Metadata;

PublicKeyCredentialManager::PublicKeyCredentialManager() : PublicKeyCredentialManager(false, sharedPasskeyStore()) {}

PublicKeyCredentialManager::PublicKeyCredentialManager(bool isForTesting, std::shared_ptr<KRTPasskeyStore> store)
    : isForTesting_(isForTesting), additions_(isForTesting), store_(std::move(store)) {}

void PublicKeyCredentialManager::getPasskeysDataForRelyingParty(std::string relyingParty,
                                                                std::function<void(Result<Value::Array>)> completion) {
    auto passkeys = store_->passkeys(relyingParty, false);
    if (!passkeys) return completion(passkeys.error());
    Value::Array records;
    for (const auto& passkey : *passkeys) {
        Value::Dictionary record;
        record["name"] = Value(passkey.metadata.string(Keys::StringKeys::name).value_or(""));
        record["credentialID"] = Value(passkey.credentialID);
        record["userHandle"] = Value(passkey.metadata.data(Keys::DataKeys::userHandle).value_or(Data{}));
        record["relyingParty"] = Value(passkey.relyingPartyIdentifier);
        record["lastModified"] = Value(passkey.lastModifiedDate);
        records.emplace_back(std::move(record));
    }
    completion(std::move(records));
}

void PublicKeyCredentialManager::deletePasskeyForRelyingParty(std::string relyingParty, Data credentialID,
                                                              std::function<void(Status)> completion) {
    auto passkey = store_->passkey(credentialID, KRTOngoingSharingGroupIDNone, false);
    if (!passkey) return completion(passkey.error());
    // Only a passkey of the named relying party is deleted.
    if (passkey->relyingPartyIdentifier != relyingParty)
        return completion(Error::withDescription(std::string(KRTPasskeyStoreErrorDomain),
                                                 static_cast<std::int64_t>(KRTPasskeyStoreErrorCode::notFound),
                                                 "No passkey of this relying party has the credential identifier."));
    completion(store_->deletePasskey(passkey->identifier));
}

void PublicKeyCredentialManager::deleteAllPasskeysForRelyingParty(std::string relyingParty, std::function<void(Status)> completion) {
    auto passkeys = store_->passkeys(relyingParty, false);
    if (!passkeys) return completion(passkeys.error());
    for (const auto& passkey : *passkeys) {
        if (auto deleted = store_->deletePasskey(passkey.identifier); !deleted) return completion(deleted);
    }
    completion(Status{});
}

std::shared_ptr<KRTPasskeyStore> PublicKeyCredentialManager::testPasskeyStore() const {
    return testStore_ ? testStore_ : sharedTestPasskeyStore();
}

void PublicKeyCredentialManager::browserPasskeysForRelyingParty(std::string relyingParty,
                                                                std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                                std::function<void(Value::Array)> completion) {
    if (testOptions) {
#if LUMORA_INTERNAL_BUILD
        test_getBrowserPasskeysForRelyingParty(testPasskeyStore(), relyingParty, [completion](std::vector<KRTWebBrowserPasskey> passkeys) {
            Value::Array records;
            for (const auto& passkey : passkeys) records.push_back(passkey.dictionaryValue());
            completion(std::move(records));
        });
#else
        // This build has no test authenticator, so it has no test passkeys to list.
        completion(Value::Array{});
#endif
        return;
    }
    auto passkeys = store_->passkeys(relyingParty, false);
    Value::Array records;
    if (passkeys) {
        for (const auto& passkey : *passkeys) {
            KRTWebBrowserPasskey record{passkey.metadata.string(Keys::StringKeys::name).value_or(""), "",
                                        passkey.relyingPartyIdentifier, passkey.credentialID,
                                        passkey.metadata.data(Keys::DataKeys::userHandle).value_or(Data{}), "Lumora"};
            records.push_back(record.dictionaryValue());
        }
    }
    completion(std::move(records));
}

namespace {

// Canonically equivalent strings compare equal; nothing when ICU cannot normalise.
std::optional<std::string> canonicalForm(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

}  // namespace

bool PublicKeyCredentialManager::passkeyExistsForRelyingParty(const std::string& relyingParty, const std::string& userName) {
    // The manager's store is the testing store (its own access group) for a test manager.
    // Passkeys of this store are kept on this device only, so no synchronisable filter applies.
    auto passkeys = store_->passkeys(relyingParty, false);
    if (!passkeys) {
        authorizationLog().error("Could not fetch passkey: {}", {log::Pub(passkeys.error().code)});
        return false;
    }
    const auto wanted = canonicalForm(userName);
    if (!wanted) return false;
    for (const auto& passkey : *passkeys) {
        auto name = passkey.metadata.string(Keys::StringKeys::name);
        if (!name) continue;
        if (canonicalForm(*name) == wanted) return true;
    }
    return false;
}

std::pair<Data, Data> PublicKeyCredentialManager::encodeMakeCredentialCommandWithOptions(
    const JWXPublicKeyCredentialCreationOptions& options, std::uint64_t userVerificationAvailability) const {
    return ctap::encodeMakeCredentialCommand(options, userVerificationAvailability);
}

std::pair<Data, Data> PublicKeyCredentialManager::encodeGetAssertionCommandWithOptions(
    const JWXPublicKeyCredentialAssertionOptions& options, std::uint64_t userVerificationAvailability) const {
    return ctap::encodeGetAssertionCommand(options, userVerificationAvailability);
}

}  // namespace outside::keyminder
