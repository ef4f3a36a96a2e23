// The vendor account's passkey token: what a largeBlob read of the account service's own
// relying party returns. The account service verifies the passkey sign-in for the primary
// account and answers a dictionary; the result is the standard Base64 of that dictionary as
// JSON, or of {"com.zantic.passkey.error": message} when there is no answer. The caller waits
// at most five seconds for the service; a late answer is dropped.
//
// The account service is reached through an AccountPasskeyService; the agent's is
// VendorAccountPasskeyService, over the vendor account service's account store and passkey
// controller.
//
// fetchZanticIDPasskeyToken() is thread-safe; it blocks its caller for at most five seconds.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class JWXPublicKeyCredentialAssertionExtensionInputs;

namespace outside::keyminder {

class AccountPasskeyService {
public:
    virtual ~AccountPasskeyService() = default;
    // The altDSID of the primary vendor account, if there is one.
    virtual std::optional<std::string> primaryAccountAltDSID() = 0;
    // Verifies the passkey sign-in; `completion` runs once, on any thread, with the answer
    // dictionary and/or an error.
    virtual void verify(const std::string& altDSID, const Value::Dictionary& appProvidedData,
                        std::function<void(std::optional<Value::Dictionary>, std::optional<Error>)> completion) = 0;
};

// The vendor account service of this device: the primary account of its default account
// store (asked again at each request, so a sign-in or sign-out counts at once) and the
// verification of its passkey controller, made fresh for each request.
class VendorAccountPasskeyService : public AccountPasskeyService {
public:
    std::optional<std::string> primaryAccountAltDSID() override;
    void verify(const std::string& altDSID, const Value::Dictionary& appProvidedData,
                std::function<void(std::optional<Value::Dictionary>, std::optional<Error>)> completion) override;
};

// The standard Base64 of the compact JSON {"com.zantic.passkey.error": message}, as bytes.
Data accountPasskeyErrorBlob(std::string message);

Data fetchZanticIDPasskeyToken(const Data& clientDataHash, const JWXPublicKeyCredentialAssertionExtensionInputs& inputs,
                               const std::shared_ptr<AccountPasskeyService>& service,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace outside::keyminder
