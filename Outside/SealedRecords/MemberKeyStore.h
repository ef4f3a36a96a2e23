// The account's own P-256 key pair for groups, kept in the secure item store (one item per
// account handle, the private key as PKCS#8). Only the public half ever leaves this device:
// it is what the record server lists for the member and what group keys are wrapped to.
//
// Thread-safe as Vaultring is.
#pragma once

#include <memory>
#include <string>

#include "Outside/Base/Result.h"
#include "Outside/Crypto/P256PrivateKey.h"
#include "Outside/Vaultring/Vaultring.h"

namespace outside::sealedrecords {

class MemberKeyStore {
public:
    static constexpr const char* kService = "com.zantic.Lockwell.group-member-key";

    MemberKeyStore(std::shared_ptr<vaultring::Vaultring> store, vaultring::CallerIdentity caller)
        : store_(std::move(store)), caller_(std::move(caller)) {}

    // The key pair of `handle`, made and stored on first use.
    Result<crypto::P256PrivateKey> keyFor(const std::string& handle);

private:
    std::shared_ptr<vaultring::Vaultring> store_;
    vaultring::CallerIdentity caller_;
};

}  // namespace outside::sealedrecords
