// Saved-account records for tests, made in memory (never stored): a user at a host with a
// password, optionally a passkey and a verification code. The identity follows user, host
// and whether a code is attached, so records that differ there never compare equal.
#pragma once

#include <string>

#include "Lockwell/Model/VXAccount.h"

namespace lockwell::testing {

struct SavedAccountOptions {
    bool password = true;
    bool passkey = false;
    bool verificationCode = false;
    bool oneTimeSharable = false;
    // The passkey's credential identifier, with `passkey`.
    outside::Data passkeyCredentialID{1, 2, 3};
};

inline VXAccount savedAccountRecord(const std::string& user, const std::string& host, SavedAccountOptions options = {}) {
    KRTSavedAccount::Fields fields;
    const std::string identity = user + "@" + host + (options.verificationCode ? "+code" : "");
    fields.uniqueIdentifier = "unique-" + identity;
    fields.persistentIdentifier = "persistent-" + identity;
    fields.user = user;
    fields.isOneTimeSharable = options.oneTimeSharable;
    if (options.password) fields.password = "correct horse";
    if (options.passkey) {
        fields.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(options.passkeyCredentialID);
        fields.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{host};
    }
    if (options.verificationCode) fields.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQ")};
    outside::marrowin::ProtectionSpace space;
    space.host = host;
    fields.protectionSpaces = {space};
    return VXAccount(KRTSavedAccount::make(std::move(fields)));
}

}  // namespace lockwell::testing
