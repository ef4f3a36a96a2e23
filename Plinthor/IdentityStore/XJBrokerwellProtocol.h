// The requests of the identity service "com.zantic.Plinthor.Brokerwell" and how their
// arguments travel: identities and provider states as keyed archives (an identity list is an
// array of archives, each decoded with the classes the receiving side allows), domain lists
// as arrays of strings, success as a boolean, errors as error values.
//
// Free functions and constants; thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Error.h"
#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/Value.h"
#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

namespace outside::ipc {
class Interface;
}
class XJCredentialProviderExtensionState;

namespace XJBrokerwellProtocol {

inline constexpr const char* serviceName = "com.zantic.Plinthor.Brokerwell";

inline constexpr const char* getCredentialProviderExtensionState = "getCredentialProviderExtensionStateWithCompletion:";
inline constexpr const char* saveCredentialIdentities = "saveCredentialIdentities:completion:";
inline constexpr const char* removeCredentialIdentities = "removeCredentialIdentities:completion:";
inline constexpr const char* removeAllCredentialIdentities = "removeAllCredentialIdentitiesWithCompletion:";
inline constexpr const char* replaceCredentialIdentities = "replaceCredentialIdentitiesWithIdentities:completion:";
inline constexpr const char* fetchPasswordsForExtension =
    "fetchPasswordCredentialIdentitiesMatchingDomains:forExtension:completion:";
inline constexpr const char* fetchPasswords = "fetchPasswordCredentialIdentitiesMatchingDomains:completion:";
inline constexpr const char* fetchPasskeys = "fetchPasskeyCredentialIdentitiesMatchingDomains:completion:";
inline constexpr const char* fetchAllPasskeys = "fetchAllPaskeyCredentialIdentitiesWithCompletion:";
inline constexpr const char* fetchAllForExtension = "fetchAllCredentialIdentitiesMatchingDomains:forExtension:completion:";
inline constexpr const char* fetchAll = "fetchAllCredentialIdentitiesMatchingDomains:completion:";
inline constexpr const char* fetchOneTimeCodesForExtension =
    "fetchOneTimeCodeCredentialIdentitiesMatchingDomains:forExtension:completion:";
inline constexpr const char* fetchOneTimeCodes = "fetchOneTimeCodeCredentialIdentitiesMatchingDomains:completion:";
inline constexpr const char* fetchForService =
    "fetchCredentialIdentitiesForService:serviceIdentifierType:credentialIdentityTypes:completion:";
inline constexpr const char* removeStoreForApplication = "removeCredentialIdentityStoreForApplication:completion:";

// The interface as the service exports it (argument classes the service accepts).
std::shared_ptr<const outside::ipc::Interface> serviceInterface();
// The interface as clients see it (reply classes each client request accepts).
std::shared_ptr<const outside::ipc::Interface> clientInterface();

outside::Value encodeIdentities(const std::vector<XJCredentialIdentityPtr>& identities);
// Nothing when the value is not a list of archives of the allowed classes.
std::optional<std::vector<XJCredentialIdentityPtr>> decodeIdentities(const outside::Value& value,
                                                                     const outside::AllowedClasses& allowed);
outside::Value encodeStrings(const std::vector<std::string>& strings);
std::optional<std::vector<std::string>> decodeStrings(const outside::Value& value);
outside::Value encodeState(const XJCredentialProviderExtensionState& state);
std::shared_ptr<XJCredentialProviderExtensionState> decodeState(const outside::Value& value);
// (success, error or null) as reply arguments, and back.
outside::Value::Array encodeWriteReply(bool success, const std::optional<outside::Error>& error);
std::pair<bool, std::optional<outside::Error>> decodeWriteReply(const outside::Value::Array& reply);

}  // namespace XJBrokerwellProtocol
