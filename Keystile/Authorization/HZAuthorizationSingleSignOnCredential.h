// What a single sign-on extension's answer gives an app: the identity provider's response
// and what its "state", "access_token" and "id_token" fields hold, with the private keys the
// extension handed over. Its description says only whether the tokens are present. It
// archives nothing, and a copy is the same object.
//
// Immutable; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Keystile/Authorization/HZAuthorizationProvider.h"
#include "Outside/Base/URLSession.h"

class HZAuthorizationSingleSignOnCredential : public HZAuthorizationCredential,
                                              public std::enable_shared_from_this<HZAuthorizationSingleSignOnCredential> {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationSingleSignOnCredential";

    static std::shared_ptr<HZAuthorizationSingleSignOnCredential> emptyCredential();
    // Private keys default to none; the fields come from the response when there is one.
    static std::shared_ptr<HZAuthorizationSingleSignOnCredential> initWithAuthenticatedResponse(
        std::optional<outside::URLResponse> response, std::optional<std::vector<outside::Value>> privateKeys = std::nullopt);

    const std::optional<std::string>& state() const { return state_; }
    const std::optional<outside::Data>& accessToken() const { return accessToken_; }
    const std::optional<outside::Data>& identityToken() const { return identityToken_; }
    // Never filled by a single sign-on answer.
    const std::vector<std::string>& authorizedScopes() const { return authorizedScopes_; }
    const std::optional<outside::URLResponse>& authenticatedResponse() const { return response_; }
    const std::vector<outside::Value>& privateKeys() const { return privateKeys_; }

    std::string description() const override;
    std::shared_ptr<HZAuthorizationCredential> copy() const override;
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver&) const override {}

private:
    HZAuthorizationSingleSignOnCredential() = default;

    std::optional<std::string> state_;
    std::optional<outside::Data> accessToken_;
    std::optional<outside::Data> identityToken_;
    std::vector<std::string> authorizedScopes_;
    std::optional<outside::URLResponse> response_;
    std::vector<outside::Value> privateKeys_;
};
