// A login choice the credential picker can offer: one saved account, passkey, security key or
// "other accounts" entry of a request. The kind tells the picker which rules apply; choices
// offered by another app's credential provider also fulfil JWXExternalLoginChoiceProtocol.
//
// Login choices are immutable once built and shared between threads through shared_ptr.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The kinds the picker tells apart. Values are fixed: they travel in request contexts.
enum class JWXLoginChoiceKind : std::int64_t {
    ZanticID = 0,
    Password = 1,
    PlatformPublicKeyCredential = 2,
    SecurityKeyPublicKeyCredential = 3,
    SecurityKeyOtherAccounts = 4,  // a phone or tablet nearby, reached by a QR code
    PlatformOtherAccounts = 5,     // more choices from the password manager app
    OtherAccounts = 6,             // a credential provider extension (JWXCredentialProviderExtensionLoginChoice)
    PasskeyAccountRegistration = 7,
};

class JWXLoginChoice {
public:
    explicit JWXLoginChoice(JWXLoginChoiceKind kind) : kind_(kind) {}
    virtual ~JWXLoginChoice() = default;
    JWXLoginChoiceKind loginChoiceKind() const { return kind_; }

private:
    JWXLoginChoiceKind kind_;
};

// A choice that may come from another app's credential provider extension.
class JWXExternalLoginChoiceProtocol {
public:
    virtual ~JWXExternalLoginChoiceProtocol() = default;
    virtual bool isExternal() const = 0;
    virtual std::optional<std::string> externalCredentialProviderBundleID() const = 0;
};

using JWXLoginChoicePtr = std::shared_ptr<const JWXLoginChoice>;

// Which saved credential a passkey or security-key choice stands for; `credentialID` is its
// identifier in Base64.
struct JWXLoginChoiceIdentifier {
    std::string credentialID;
};

// What every login choice is; callers that take "any login choice" name it so.
using JWXLoginChoiceProtocol = JWXLoginChoice;
