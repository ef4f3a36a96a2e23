// A local authentication that a caller already performed (for example a browser that
// verified the user itself): an opaque token the agent can check with the authentication
// service instead of asking the user again. The token is a credential: never logged.
//
// Immutable; any thread.
#pragma once

#include "Outside/Base/KeyedArchive.h"

class JWXLocalAuthenticationContext final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXLocalAuthenticationContext";

    explicit JWXLocalAuthenticationContext(outside::Data externalizedContext)
        : externalizedContext_(std::move(externalizedContext)) {}
    const outside::Data& externalizedContext() const { return externalizedContext_; }

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override {
        coder.encodeData("externalizedContext", externalizedContext_);
    }

private:
    outside::Data externalizedContext_;
};
