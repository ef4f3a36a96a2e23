/*
 * Turns a provider's identifier into a directory path and builds or deletes the store found there.
 * Both public requests hop to the serial queue, so a move of an earlier directory, the making of a
 * store object and a removal cannot interleave within one manager. A get checks the identifier,
 * creates the container, adopts a store under the earlier name if there is one, and returns an
 * object for whichever directory is in use. A removal takes the same paths but deletes both the
 * current and the earlier directory.
 */
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreManager.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "Outside/Base/FileSystem.h"
#include "Outside/Base/POSIXError.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJCredentialIdentityStoreIdentifier.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStore.h"
#include "Plinthor/IdentityStore/XJExternalCredentialIdentityStoreError.h"

using outside::log::Pub;
using outside::plinthor::credentialsLog;

namespace {
// The address in the label tells the queues of several live managers apart.
std::string queueLabel(const void* object) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("com.zantic.Plinthor.XJExternalCredentialIdentityStoreManager.") + address;
}
}  // namespace

XJExternalCredentialIdentityStoreManager::XJExternalCredentialIdentityStoreManager(
    std::optional<std::filesystem::path> baseDirectory)
    : baseDirectory_(std::move(baseDirectory)), queue_(outside::dispatch::Queue::makeSerial(queueLabel(this))) {}

// The function-local static is built once, on first use, even when several threads call at the
// same time.
std::shared_ptr<XJExternalCredentialIdentityStoreManager> XJExternalCredentialIdentityStoreManager::sharedManager() {
    static const auto manager = std::make_shared<XJExternalCredentialIdentityStoreManager>();
    return manager;
}

std::filesystem::path XJExternalCredentialIdentityStoreManager::baseDirectory() const {
    return baseDirectory_ ? *baseDirectory_ : outside::xdg::dataHome();
}

// The check comes before any path is built because the identifier becomes a path component; a
// refused one yields no path, so callers stop before touching the disk.
std::optional<std::filesystem::path> XJExternalCredentialIdentityStoreManager::containerForCredentialIdentityStoreWithIdentifier(
    const std::string& identifier) const {
    if (!outside::plinthor::isSafeStoreIdentifier(identifier)) return std::nullopt;
    return baseDirectory() / "com.zantic.Keystile" / "CredentialProviders" /
           XJCredentialIdentityStoreIdentifierGetPathComponentRepresentation(identifier);
}

std::shared_ptr<XJExternalCredentialIdentityStore> XJExternalCredentialIdentityStoreManager::_credentialIdentityStoreWithIdentifier(
    const std::optional<std::string>& identifier) const {
    if (!identifier) return nullptr;
    auto container = containerForCredentialIdentityStoreWithIdentifier(*identifier);
    if (!container) return nullptr;
    auto identities = *container / "Identities";
    // Creates only the container, not "Identities" inside it: adoptEarlierStore takes an existing
    // "Identities" as a current store and would then skip the move, while its rename needs the
    // parent directory to be there.
    if (auto made = outside::createDirectories(*container); !made) {
        credentialsLog().error("Failed to create directory for identities database with error {}",
                               {Pub(made.error().debugDescription())});
        return nullptr;
    }
    if (auto earlier = earlierStoreDirectory(*identifier)) identities = adoptEarlierStore(*earlier, identities);
    return std::make_shared<XJExternalCredentialIdentityStore>(identities / XJExternalCredentialIdentityStore::databaseFileName);
}

// Only works out the path; whether a directory exists there is left to the callers.
std::optional<std::filesystem::path> XJExternalCredentialIdentityStoreManager::earlierStoreDirectory(
    const std::string& identifier) const {
    auto earlier = outside::plinthor::earlierUnsignedStoreIdentifier(identifier);
    auto container = earlier ? containerForCredentialIdentityStoreWithIdentifier(*earlier) : std::nullopt;
    if (!container) return std::nullopt;
    return *container / "Identities";
}

// A store kept under the earlier name of an app without a team moves to the current name
// (the whole directory, with its journal, so a store open on it keeps working), unless a store
// under the current name exists already. Where it cannot move, it is used where it is.
std::filesystem::path XJExternalCredentialIdentityStoreManager::adoptEarlierStore(const std::filesystem::path& earlier,
                                                                                 const std::filesystem::path& current) {
    std::error_code ec;
    // The error code overloads answer false when the check fails, so a missing earlier directory
    // simply gives the current path. After one successful move, later requests end here.
    if (!std::filesystem::is_directory(earlier, ec) || std::filesystem::exists(current, ec)) return current;
    std::filesystem::rename(earlier, current, ec);
    if (ec) {
        // Both paths end in "Identities", so the parent's name is logged to show which store was
        // meant.
        credentialsLog().error("Failed to move the identities database of {} to {}: {}",
                               {Pub(earlier.parent_path().filename().string()), Pub(current.parent_path().filename().string()),
                                Pub(ec.message())});
        return earlier;
    }
    std::filesystem::remove(earlier.parent_path(), ec);  // only when nothing else is left in it
    return current;
}

void XJExternalCredentialIdentityStoreManager::getCredentialIdentityStoreWithIdentifier(
    std::optional<std::string> identifier,
    std::function<void(std::shared_ptr<XJExternalCredentialIdentityStore>)> completion) {
    if (!completion) return;
    // Holding self keeps the manager alive until the queued work has run, even if the caller drops
    // its last reference.
    queue_->async([self = shared_from_this(), identifier = std::move(identifier), completion = std::move(completion)] {
        completion(self->_credentialIdentityStoreWithIdentifier(identifier));
    });
}

void XJExternalCredentialIdentityStoreManager::removeCredentialIdentityStoreWithIdentifier(
    std::optional<std::string> identifier, std::function<void(bool, std::optional<outside::Error>)> completion) {
    // Unlike a get, a removal still has its effect without a completion, so an empty one is
    // replaced by a function that does nothing.
    if (!completion) completion = [](bool, std::optional<outside::Error>) {};
    queue_->async([self = shared_from_this(), identifier = std::move(identifier), completion = std::move(completion)] {
        auto container = identifier ? self->containerForCredentialIdentityStoreWithIdentifier(*identifier) : std::nullopt;
        if (!container) {
            completion(false, outside::Error(XJExternalCredentialIdentityStoreErrorDomain, XJExternalCredentialIdentityStoreErrorNoStore));
            return;
        }
        // A store left under the app's earlier name goes too.
        std::vector<std::filesystem::path> directories{*container / "Identities"};
        // Were the earlier directory left behind, the next get would move it into the freed place
        // and the removed identities would return. The identifier is present here, since a
        // container exists only for one that is.
        if (auto earlier = self->earlierStoreDirectory(*identifier)) directories.push_back(*earlier);
        for (const auto& directory : directories) {
            std::error_code ec;
            std::filesystem::remove_all(directory, ec);
            // The first real failure ends the loop, so the current directory may be gone while the
            // earlier one remains; calling again is fine, as a missing directory passes.
            if (ec && ec != std::errc::no_such_file_or_directory) {
                completion(false, outside::Error(std::string(outside::kPOSIXErrorDomain), ec.value()));
                return;
            }
        }
        completion(true, std::nullopt);
    });
}
