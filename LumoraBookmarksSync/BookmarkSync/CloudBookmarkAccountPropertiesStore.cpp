#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkAccountPropertiesStore.h"

#include "LumoraBookmarksSync/Support/AccountHasher.h"
#include "LumoraBookmarksSync/Support/SyncLogs.h"
#include "Outside/Base/NotificationCenter.h"

CloudBookmarkAccountPropertiesStore::CloudBookmarkAccountPropertiesStore(std::shared_ptr<LumoraAccountStore> accountStore,
                                                                         std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator)
    : accountStore_(std::move(accountStore)), databaseCoordinator_(std::move(databaseCoordinator)) {
    auto& center = outside::NotificationCenter::defaultCenter();
    auto markBoth = [dataclass = needsDataclassEnabledCheck_, hash = needsAccountHashCheck_](const outside::Notification&) {
        lumora_cloudBookmarksLog().notice("Needs account hash check");
        hash->store(true);
        lumora_cloudBookmarksLog().notice("Needs dataclass enabled check");
        dataclass->store(true);
    };
    identityObserver_ = center.addObserver("cloudBookmarkAccountIdentityDidChange", nullptr, nullptr, markBoth);
    propertiesObserver_ = center.addObserver("cloudBookmarkAccountPropertiesDidChange", nullptr, nullptr, markBoth);
}

std::optional<LumoraZanticAccount> CloudBookmarkAccountPropertiesStore::account() const {
    return accountStore_ ? accountStore_->lumora_primaryZanticAccount() : std::nullopt;
}

bool CloudBookmarkAccountPropertiesStore::isDataclassEnabled() {
    if (needsDataclassEnabledCheck_->exchange(false)) {
        auto current = account();
        dataclassEnabled_ = current && current->isBookmarksDataclassEnabled;
    }
    return dataclassEnabled_;
}

bool CloudBookmarkAccountPropertiesStore::isDatabaseOpen() const {
    return databaseCoordinator_ && databaseCoordinator_->databaseRef() && databaseCoordinator_->isDatabaseOpen();
}

std::optional<outside::Data> CloudBookmarkAccountPropertiesStore::accountHash() const {
    if (!isDatabaseOpen()) return std::nullopt;
    return databaseCoordinator_->databaseAccessor().copyAccountHashWithDatabase(databaseCoordinator_->databaseRef());
}

void CloudBookmarkAccountPropertiesStore::setAccountHash(const std::optional<outside::Data>& hash) {
    if (!isDatabaseOpen()) return;
    databaseCoordinator_->databaseAccessor().setAccountHash(hash, databaseCoordinator_->databaseRef());
}

std::optional<outside::Data> CloudBookmarkAccountPropertiesStore::deprecatedUsernameAccountHash() const {
    if (!isDatabaseOpen()) return std::nullopt;
    return databaseCoordinator_->databaseAccessor().copyUsernameAccountHashWithDatabase(databaseCoordinator_->databaseRef());
}

bool CloudBookmarkAccountPropertiesStore::updateAccountHashIfNeeded() {
    if (!needsAccountHashCheck_->exchange(false)) return false;
    auto& log = lumora_cloudBookmarksLog();
    log.info("Checking account hash");
    auto current = account();
    const std::optional<outside::Data> hash = current ? current->accountHash : std::nullopt;
    const auto stored = accountHash();
    bool changed = false;
    using Comparison = AccountHasher::Comparison;
    auto keepingTheSyncData = [&log] {
        log.notice("The stored account hash was made with another key; keeping the sync data and storing the account hash");
    };
    if (stored) {
        const auto comparison = hash ? AccountHasher::compare(*stored, *hash) : Comparison::Different;
        changed = comparison == Comparison::Different;
        if (comparison == Comparison::CannotTell) {
            // Made with a secret that is gone, or by the older bare-digest scheme: that is no
            // changed account, so the sync data stays.
            keepingTheSyncData();
            setAccountHash(hash);
        } else if (changed) {
            log.debug("Storing account hash");
            setAccountHash(hash);
        } else {
            log.info("Account hash matches");
        }
    } else {
        // Older databases kept only the user-name hash; none at all means another account.
        const auto usernameHash = deprecatedUsernameAccountHash();
        if (usernameHash && usernameHash == hash) {
            log.notice("Account hash matches. Migration was done in previous Lumora version.");
        } else if (usernameHash && current && usernameHash == current->deprecatedUsernameAccountHash) {
            log.notice("Migrating deprecated account hash.");
        } else if (usernameHash && current && current->deprecatedUsernameAccountHash &&
                   AccountHasher::compare(*usernameHash, *current->deprecatedUsernameAccountHash) == Comparison::CannotTell) {
            keepingTheSyncData();
        } else {
            log.notice("Storing new account hash. Account has changed.");
            changed = true;
        }
        setAccountHash(hash);
    }
    return changed;
}

void CloudBookmarkAccountPropertiesStore::setNeedsDataclassEnabledCheck() {
    lumora_cloudBookmarksLog().notice("Needs dataclass enabled check");
    needsDataclassEnabledCheck_->store(true);
}
