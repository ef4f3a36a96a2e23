// Places identity stores on disk and makes store objects for them. The store of identifier I
// lives at <data home>/com.zantic.Keystile/CredentialProviders/I/Identities/Identities.db; the
// manager creates the directory of I on demand and removes a store's "Identities" directory.
// Stores of apps without a team were once named "... (0000000000)"; such a store is moved to
// its "... (UNSIGNED)" name when first asked for, and removed with it.
// It keeps no list of stores: every request makes a new, unopened store object.
//
// Create with std::make_shared. Queue contract: work and completions run on the manager's serial queue. Removing a store's
// files does not touch store objects open on them; the caller stops using those first.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Error.h"
#include "Outside/Dispatch/Queue.h"

class XJExternalCredentialIdentityStore;

class XJExternalCredentialIdentityStoreManager
    : public std::enable_shared_from_this<XJExternalCredentialIdentityStoreManager> {
public:
    // Stores under `baseDirectory` (the per-user data directory by default).
    explicit XJExternalCredentialIdentityStoreManager(std::optional<std::filesystem::path> baseDirectory = std::nullopt);

    static std::shared_ptr<XJExternalCredentialIdentityStoreManager> sharedManager();

    // The container directory of a store (levels base to identifier); nothing for an identifier
    // that is not a plain name.
    std::optional<std::filesystem::path> containerForCredentialIdentityStoreWithIdentifier(const std::string& identifier) const;

    // Nothing happens without a completion. The store comes back unopened, or null.
    void getCredentialIdentityStoreWithIdentifier(
        std::optional<std::string> identifier,
        std::function<void(std::shared_ptr<XJExternalCredentialIdentityStore>)> completion);
    // Removes the store's "Identities" directory; one that is already gone counts as removed.
    void removeCredentialIdentityStoreWithIdentifier(
        std::optional<std::string> identifier, std::function<void(bool success, std::optional<outside::Error>)> completion);

    const outside::dispatch::QueuePtr& queue() const { return queue_; }

private:
    std::shared_ptr<XJExternalCredentialIdentityStore> _credentialIdentityStoreWithIdentifier(
        const std::optional<std::string>& identifier) const;
    std::filesystem::path baseDirectory() const;
    // The "Identities" directory of the identifier's earlier name, if it had one.
    std::optional<std::filesystem::path> earlierStoreDirectory(const std::string& identifier) const;
    static std::filesystem::path adoptEarlierStore(const std::filesystem::path& earlier, const std::filesystem::path& current);

    std::optional<std::filesystem::path> baseDirectory_;
    outside::dispatch::QueuePtr queue_;
};
