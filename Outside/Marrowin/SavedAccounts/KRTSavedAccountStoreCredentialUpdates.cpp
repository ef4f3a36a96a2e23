// What the agent's credential update service asks of the store: passkeys by relying party, a
// passkey's new user name, and stores for the requests of a few domains.
#include "Outside/Base/DataEncoding.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Vaultring/Vaultring.h"

inline constexpr std::string_view KRTSavedAccountStoreCredentialUpdateErrorDomain = "com.zantic.Marrowin.SavedAccountStore.CredentialUpdate";

outside::Result<std::shared_ptr<KRTSavedAccountStore>> KRTSavedAccountStore::initPartialStoreForDomains(std::vector<std::string> domains,
                                                                                                       bool forTesting) {
    // The domains only say which requests the store serves: the secure item store keeps no
    // index by site, so the store reads every record and each lookup picks its site's.
    (void)domains;
    Options options;
    if (forTesting) options.directory = outside::vaultring::Vaultring::defaultDirectory() / "Testing";
    return makeWithOptions(std::move(options));
}

std::vector<KRTSavedAccountPtr> KRTSavedAccountStore::passkeysForRelyingParty(std::string_view relyingPartyID) const {
    std::vector<KRTSavedAccountPtr> result;
    for (auto& account : passkeys()) {
        if (account->passkeyRelyingPartyID() && account->passkeyRelyingPartyID()->rawValue == relyingPartyID) result.push_back(account);
    }
    return result;
}

void KRTSavedAccountStore::updateUserVisibleName(const std::string& newName, const std::string& forPasskeyWithRelyingPartyIdentifier,
                                                 const outside::Data& userHandle,
                                                 std::function<void(outside::Result<KRTSavedAccountPtr>)> completion) {
    const std::string handle = outside::base64Encode(userHandle);
    KRTSavedAccountPtr passkey;
    for (auto& account : passkeysForRelyingParty(forPasskeyWithRelyingPartyIdentifier)) {
        if (account->passkeyUserHandle() == handle) {
            passkey = account;
            break;
        }
    }
    if (!passkey) {
        return completion(outside::Error::withDescription(std::string(KRTSavedAccountStoreCredentialUpdateErrorDomain), 1,
                                                          "No passkey of this relying party has this user handle."));
    }
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(passkey);
    request->user = newName;
    changeSavedAccountWithRequest(request, [completion](KRTSavedAccountPtr changed) {
        if (!changed) {
            return completion(outside::Error::withDescription(std::string(KRTSavedAccountStoreCredentialUpdateErrorDomain), 2,
                                                              "The store refused the new user name."));
        }
        completion(std::move(changed));
    });
}
