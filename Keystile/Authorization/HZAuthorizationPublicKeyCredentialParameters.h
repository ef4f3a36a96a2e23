// One accepted public key algorithm, as a COSE algorithm identifier (-7 ES256, -8 EdDSA,
// -257 RS256). Archived under "algorithm" as a number.
//
// Immutable; any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "Outside/Base/KeyedArchive.h"

class HZAuthorizationPublicKeyCredentialParameters : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPublicKeyCredentialParameters";
    explicit HZAuthorizationPublicKeyCredentialParameters(std::int64_t algorithm) : algorithm_(algorithm) {}
    std::int64_t algorithm() const { return algorithm_; }
    std::shared_ptr<HZAuthorizationPublicKeyCredentialParameters> copy() const {
        return std::make_shared<HZAuthorizationPublicKeyCredentialParameters>(algorithm_);
    }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeValue("algorithm", outside::Value(algorithm_)); }

private:
    std::int64_t algorithm_;
};
