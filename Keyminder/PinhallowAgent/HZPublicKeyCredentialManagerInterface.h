// What the agent's listeners ask of the public key credential manager besides ceremonies:
// listing and deleting the browser's stored passkeys of a relying party, whether the device
// can hold passkeys, whether a passkey assertion request runs, and the AutoFill side of its
// running assertions (the AutoFill listener offers their passkeys and hands back the pick).
//
// Thread-safe; completions are called exactly once, on a queue of the implementation.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/Result.h"
#include "Outside/Base/Value.h"
#include "Outside/Base/URL.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/Passkeys/KRTAutoFillPasskey.h"
#include "Outside/Marrowin/Passkeys/KRTGlobalFrameIdentifier.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyAutoFillFromNearbyDeviceOptions.h"
#include "Outside/Marrowin/Passkeys/KRTWebBrowserPasskey.h"
#include "Keyminder/PinhallowAgent/HZGlobalFrameIdentifier.h"

class JWXCredentialRequestTestOptions;
class JWXLocalAuthenticationContext;
class KRTSavedAccountContext;

class HZPublicKeyCredentialManagerInterface {
public:
    virtual ~HZPublicKeyCredentialManagerInterface() = default;
    // Dictionaries with "name", "credentialID", "userHandle", "relyingParty", "lastModified",
    // "synchronizable" and "group".
    virtual void getPasskeysDataForRelyingParty(std::string relyingParty,
                                                std::function<void(outside::Result<outside::Value::Array>)> completion) = 0;
    virtual void deletePasskeyForRelyingParty(std::string relyingParty, outside::Data credentialID,
                                              std::function<void(outside::Status)> completion) = 0;
    virtual void deleteAllPasskeysForRelyingParty(std::string relyingParty, std::function<void(outside::Status)> completion) = 0;
    // The browser's passkeys of the relying party; the testing store's when `testOptions` is given.
    virtual void browserPasskeysForRelyingParty(std::string relyingParty,
                                                std::shared_ptr<const JWXCredentialRequestTestOptions> testOptions,
                                                std::function<void(std::vector<KRTWebBrowserPasskey>)> completion) = 0;
    virtual bool isDeviceConfiguredForPasskeys() = 0;
    // Whether a passkey assertion request runs for the frame, or (without one) the application.
    virtual bool isPasskeyAssertionRequestRunning(const std::optional<HZGlobalFrameIdentifier>& frame,
                                                  const std::optional<std::string>& applicationIdentifier) = 0;
    // The same answer through a completion, called once.
    virtual void getIsPasskeyAssertionRequestRunningForWebFrameIdentifier(const std::optional<HZGlobalFrameIdentifier>& frame,
                                                                          const std::optional<std::string>& applicationIdentifier,
                                                                          std::function<void(bool)> completion) {
        completion(isPasskeyAssertionRequestRunning(frame, applicationIdentifier));
    }

    // AutoFill. A manager without AutoFill operations answers none (the defaults).
    using AutoFillPasskeys = std::pair<std::vector<KRTAutoFillPasskey>, std::optional<KRTPasskeyAutoFillFromNearbyDeviceOptions>>;
    // The running AutoFill assertion of an application, or the running assertion of a web frame.
    virtual std::optional<outside::UUID> autoFillOperationUUIDForApplicationIdentifier(const std::optional<std::string>&) {
        return std::nullopt;
    }
    virtual std::optional<outside::UUID> autoFillOperationUUIDForWebFrameIdentifier(const std::optional<HZGlobalFrameIdentifier>&) {
        return std::nullopt;
    }
    // The passkeys AutoFill may offer for the operation (never absent, possibly empty), and
    // the options of a sign-in on a nearby device, if any.
    virtual AutoFillPasskeys autoFillPasskeysForOperationUUID(const outside::UUID&, const std::optional<outside::URL>&) { return {}; }
    // Whether the operation is one of this manager's running requests.
    virtual bool hasOperationWithUUID(const outside::UUID&) { return false; }
    // The request parameters a provider extension gets for the running assertion of a web frame,
    // of an application, or of a hybrid-transport request, archived; nothing when there are none.
    using ArchivedRequestParametersCompletion = std::function<void(std::optional<outside::Value>)>;
    virtual void getArchivedPasskeyAssertionRequestParametersForWebFrameIdentifier(const KRTGlobalFrameIdentifier&,
                                                                                   ArchivedRequestParametersCompletion completion) {
        completion(std::nullopt);
    }
    virtual void getArchivedPasskeyAssertionRequestParametersForApplicationIdentifier(const std::string&,
                                                                                      ArchivedRequestParametersCompletion completion) {
        completion(std::nullopt);
    }
    virtual void getArchivedPasskeyAssertionRequestParametersForCABLE(ArchivedRequestParametersCompletion completion) {
        completion(std::nullopt);
    }
    // The person picked one of the offered passkeys.
    virtual void assertUsingAutoFillPasskeyWithIdentifier(const KRTPublicKeyCredentialIdentifier&, std::shared_ptr<JWXLocalAuthenticationContext>,
                                                          std::shared_ptr<KRTSavedAccountContext>, const outside::UUID&) {}
};
