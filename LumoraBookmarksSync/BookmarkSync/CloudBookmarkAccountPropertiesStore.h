// The account questions that decide whether a bookmark sync may run: is an account signed in,
// are bookmarks enabled for it, and is it still the account whose data the local database
// holds (its hash, kept in the database). Each answer is read once until the account
// notifications ("cloudBookmarkAccountIdentityDidChange", "cloudBookmarkAccountPropertiesDidChange")
// or a caller ask for it again.
//
// Main queue, with the database open through the coordinator; the notifications may be posted on
// any thread.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "LumoraBookmarksSync/BookmarkSync/CloudBookmarkDatabaseLockArbiter.h"
#include "LumoraBookmarksSync/CloudSettings/CloudSettingSyncCoordinator.h"
#include "Outside/Dispatch/Subscription.h"

class CloudBookmarkAccountPropertiesStore {
public:
    CloudBookmarkAccountPropertiesStore(std::shared_ptr<LumoraAccountStore> accountStore,
                                        std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator = nullptr);
    virtual ~CloudBookmarkAccountPropertiesStore() = default;

    std::optional<LumoraZanticAccount> account() const;
    bool isDataclassEnabled();
    // Where the hashes live: the bookmark database here; other stores (the tab collection) answer
    // from their own.
    virtual bool isDatabaseOpen() const;
    virtual std::optional<outside::Data> accountHash() const;
    virtual void setAccountHash(const std::optional<outside::Data>& hash);
    virtual std::optional<outside::Data> deprecatedUsernameAccountHash() const;
    // True when the signed-in account is not the one the database belongs to (the new hash is
    // stored). A database with no hash stored counts as another account once.
    bool updateAccountHashIfNeeded();
    void setNeedsDataclassEnabledCheck();
    const std::shared_ptr<CloudBookmarkDatabaseCoordinating>& databaseCoordinator() const { return databaseCoordinator_; }

private:
    std::shared_ptr<LumoraAccountStore> accountStore_;
    std::shared_ptr<CloudBookmarkDatabaseCoordinating> databaseCoordinator_;
    bool dataclassEnabled_ = false;
    // Shared with the notification observers, which may outlive nothing but need no owner. They
    // set the flags on whatever thread posts; a check clears its flag before it reads, so a
    // notification that arrives during the check asks for the next one.
    std::shared_ptr<std::atomic<bool>> needsDataclassEnabledCheck_ = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<std::atomic<bool>> needsAccountHashCheck_ = std::make_shared<std::atomic<bool>>(true);
    outside::Subscription identityObserver_, propertiesObserver_;
};
