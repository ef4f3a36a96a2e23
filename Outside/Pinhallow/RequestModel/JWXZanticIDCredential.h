// The credential the agent answers with after a sign-in with the vendor account: the vendor
// sign-in service's own authorization, whose credential carries the user identifier, the
// scopes granted, the state, the authorization code, the identity token and the user
// information the app asked for.
//
// Securely coded like the other agent credentials: a user identifier is required; the
// description names the scopes only, never the user, the code or the token.
//
// Immutable once made; any thread.
#pragma once

#include "Outside/Pinhallow/RequestModel/JWXCredentialProtocol.h"
#include "Outside/VendorAccounts/SignInAuthorization.h"

class JWXZanticIDCredential final : public JWXCredentialProtocol {
public:
    static constexpr std::string_view kClassName = "JWXZanticIDCredential";
    explicit JWXZanticIDCredential(outside::vendoraccounts::Authorization authorization) : authorization_(std::move(authorization)) {}

    const outside::vendoraccounts::Authorization& authorization() const { return authorization_; }

    std::string description() const override;
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    // Null when the archive has no user identifier.
    static std::shared_ptr<JWXZanticIDCredential> decode(outside::KeyedUnarchiver& coder);

private:
    outside::vendoraccounts::Authorization authorization_;
};
