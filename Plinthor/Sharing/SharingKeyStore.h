// The device-held keys of sharable passwords: one RSA-2048 key pair per shared value, the
// private key kept in the secure item store (access group
// "com.zantic.sharing.lumoravorerodidharing", never synchronised) with an end date 24 hours
// after its creation. A key past its end date is refused and deleted; every new key first
// sweeps out the expired ones, so keys never pile up.
//
// Item layout: a generic password item whose service is the key's application tag
// ("com.zantic.vorerodidharing.<seconds since 2001, six decimals>"), a random account, and data
// a binary property list {"key": PKCS#8 DER, "endDate": date}. The persistent reference of a
// key is its item's persistent identifier.
//
// Thread-safe (the secure item store is).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Outside/Base/Result.h"
#include "Outside/Crypto/RsaPrivateKey.h"
#include "Outside/Crypto/RsaPublicKey.h"

namespace outside::vaultring {
class Vaultring;
}

namespace outside::plinthor {

class SharingKeyStore {
public:
    static constexpr std::string_view kAccessGroup = "com.zantic.sharing.lumoravorerodidharing";
    static constexpr double kKeyLifetimeSeconds = 86400;
    static constexpr unsigned kKeyBits = 2048;

    // The process's store on the user's secure item store.
    static std::shared_ptr<SharingKeyStore> shared();
    static void setSharedForTesting(std::shared_ptr<SharingKeyStore> store);
    // A store on the secure item store in `directory`.
    static Result<std::shared_ptr<SharingKeyStore>> open(const std::filesystem::path& directory);

    // A key pair made and stored: its public key and what names the stored private key.
    struct NewKey {
        crypto::RsaPublicKey publicKey;
        std::string applicationTag;
        std::string account;
    };
    Result<NewKey> makeKey();
    // The persistent reference of a stored private key, looked up by its application tag (and
    // the account that keeps two keys of one tag apart). The error's code is the store's status.
    Result<std::string> persistentReferenceForKey(const NewKey& key);
    // The private key of a reference; fails when there is none or it has expired (then it is
    // deleted).
    Result<crypto::RsaPrivateKey> privateKeyForReference(std::string_view persistentReference);
    // Deletes every key past its end date; answers how many went.
    std::size_t deleteExpiredKeys();

    explicit SharingKeyStore(std::shared_ptr<vaultring::Vaultring> vault);

private:
    std::shared_ptr<vaultring::Vaultring> vault_;
};

}  // namespace outside::plinthor
