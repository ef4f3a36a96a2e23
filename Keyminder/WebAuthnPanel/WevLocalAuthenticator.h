// The platform's local authenticator as the web engine's panel reaches it for its class
// operations: the credentials it keeps for a relying party, and deleting one by its credential
// identifier. On this system the authentication agent's passkey store is that authenticator:
// the agent hands it to the panel at start-up (WevWebAuthenticationPanel::setLocalAuthenticator).
//
// A credential is a dictionary with the keys below: name (string), relying party identifier
// (string), credential identifier (bytes), user handle (bytes), synchronizable (Bool), group
// (string, empty outside a sharing group), and the time of its last change (a date).
//
// Implementations are thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"

namespace outside::wev {

inline constexpr std::string_view kWevLocalCredentialNameKey = "name";
inline constexpr std::string_view kWevLocalCredentialRelyingPartyKey = "relyingParty";
inline constexpr std::string_view kWevLocalCredentialIDKey = "credentialID";
inline constexpr std::string_view kWevLocalCredentialUserHandleKey = "userHandle";
inline constexpr std::string_view kWevLocalCredentialSynchronizableKey = "synchronizable";
inline constexpr std::string_view kWevLocalCredentialGroupKey = "group";
inline constexpr std::string_view kWevLocalCredentialLastModifiedKey = "lastModified";

class WevLocalAuthenticator {
public:
    virtual ~WevLocalAuthenticator() = default;
    // The relying party's credentials; the authenticator's error when it cannot be read.
    virtual Result<Value::Array> credentialsForRelyingParty(const std::string& relyingParty) = 0;
    // Deletes the credential with this identifier (in whichever group holds it).
    virtual Status deleteCredential(const Data& credentialID) = 0;
};

}  // namespace outside::wev
