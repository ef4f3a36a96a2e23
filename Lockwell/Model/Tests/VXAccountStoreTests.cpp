/*
 * Drives the account store over a saved-account store on disk and checks its published lists and
 * indexes, its announcements, bulk operations, search and security recommendations. Writes go
 * through a queue that the tests control: a call returns first, and run() then carries out the
 * write, its completion and the reload that brings the change into the lists. Many tests therefore
 * check the state both before and after run(). Others hand records straight to
 * applyReloadedAccounts, which takes effect at once. Child processes are used to write to the
 * store from outside and to try settings that belong to the whole process.
 */
#include <sys/wait.h>
#include <unistd.h>

#include "Keystile/PasswordManagerSupport/KRTPasswordManagerWebsiteMetadataStore.h"
#include "Lockwell/Model/Tests/AccountStoreFixture.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/Model/VXSecuritySourceTileModel.h"
#include "Lockwell/Model/VXSystemSettingsNavigationManager.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Outside/Base/NotificationCenter.h"
#include "Lockwell/Tests/Support/RunningProgramRegistry.h"
#include "Outside/Marrowin/PasswordWarnings/KRTPasswordWarningManager.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/GeneratedPasswords/KRTGeneratedVorerodiDtore.h"
#include "Outside/Marrowin/SecurityUpgrades/KRTSavedAccountSecurityUpgradeStore.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Base/UUID.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/Base/Defaults.h"
#include <mutex>
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"
#include "Lockwell/Tests/Support/VXWiFiNetworksStoreTestAccess.h"

namespace {

using Status = VXSecurityRecommendation::Status;

// Runs a second process that saves one account into the store directory; true when it did.
bool saveFromAnotherProcess(const std::filesystem::path& directory) {
    // The child goes straight on to exec. It must not return into the test, or two copies of the
    // test program would carry on.
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Sends the writer's output into a pipe that nobody reads, to keep it out of the test's
        // own. The child keeps the read end open as well, so a short write does not raise SIGPIPE.
        int devnull[2];
        if (::pipe(devnull) == 0) ::dup2(devnull[1], STDOUT_FILENO);
        ::execl(LOCKWELL_SAVED_ACCOUNT_WRITER, LOCKWELL_SAVED_ACCOUNT_WRITER, directory.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A writer killed by a signal counts as failed, and so does a failed exec, which leaves with
    // 127.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

using AccountStoreTest = AccountStoreFixture;

TEST_F(AccountStoreTest, LifeOfAFreshStore) {
    // The fixture has already run the first load, so the store starts out loaded and empty.
    EXPECT_TRUE(store->hasLoadedAccounts.get());
    EXPECT_TRUE(store->accounts.get().empty());

    std::vector<std::string> announced;
    auto newSub = store->newAccountPublisher().subscribe([&](const std::string& id) { announced.push_back(id); });
    std::vector<VXAccountUpdate> updates;
    auto updateSub = store->accountUpdatedPublisher().subscribe([&](const VXAccountUpdate& u) { updates.push_back(u); });

    // Three saves, each announced once, after the reload that brings it in.
    std::vector<std::string> savedIDs;
    // save() runs the queue itself, so each account is listed and announced before the next is
    // saved. Without that a later save would take the place of one still waiting to be announced.
    for (auto user : {"ann", "ben", "cat"}) savedIDs.push_back(save(user, std::string(user) + ".example").id());
    EXPECT_EQ(announced, savedIDs);
    EXPECT_EQ(store->accounts.get().size(), 3u);
    for (const auto& id : savedIDs) EXPECT_TRUE(store->hasAccount(id)) << id;

    // A user name change announces the old and the new account.
    auto ann = *store->account(savedIDs[0]);
    auto change = std::make_shared<KRTSavedAccountChangeRequest>();
    change->setSavedAccount(ann.savedAccount());
    // The user name is part of the account's id, so the rename gives the account a new id and the
    // old one is no longer found.
    change->user = "anne";
    ASSERT_TRUE(store->canChangeSavedAccount(*change));
    store->changeSavedAccount(change);
    run();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].oldAccount.id(), ann.id());
    EXPECT_EQ(updates[0].newAccount.userName(), "anne");
    EXPECT_TRUE(store->hasAccount(updates[0].newAccount.id()));
    EXPECT_FALSE(store->hasAccount(ann.id()));

    // Four more, deleted in bulk: the progress is shown while it runs, then cleared.
    for (auto user : {"dan", "eve", "fay", "gus"}) save(user, std::string(user) + ".example");
    std::vector<VXAccount> doomed;
    for (const auto& a : store->accounts.get()) {
        // Leaves the four accounts just saved: dan, eve, fay and gus.
        if (a.userName() != "anne" && a.userName() != "ben" && a.userName() != "cat") doomed.push_back(a);
    }
    ASSERT_EQ(doomed.size(), 4u);
    bool deleteCompleted = false;
    auto progress = store->deleteAccounts(doomed, [&](const auto& error) {
        EXPECT_FALSE(error);
        deleteCompleted = true;
    });
    // Four accounts count as a bulk operation, and it is published before the call returns, with
    // nothing processed yet. The two accounts recovered further down do not count as one.
    EXPECT_EQ(store->inProgressBulkOperation.get(), progress);
    EXPECT_TRUE(progress->accountsProcessed.get().empty());
    run();
    EXPECT_TRUE(deleteCompleted);
    EXPECT_TRUE(progress->isComplete.get());
    EXPECT_EQ(progress->accountsProcessed.get().size(), 4u);
    // The store lets go of the finished operation, but the test's own pointer still shows its
    // final progress.
    EXPECT_EQ(store->inProgressBulkOperation.get(), nullptr);
    EXPECT_EQ(store->accounts.get().size(), 3u);
    ASSERT_EQ(store->recentlyDeletedAccounts.get().size(), 4u);

    // Recover two; one of them was removed for good in the meantime and reports the failure.
    auto deleted = store->recentlyDeletedAccounts.get();
    VXAccount gone = deleted[0];
    // Deleting an account that is already recently deleted removes it for good. The copy in `gone`
    // is then an account the store no longer has.
    store->deleteCredentialTypes(KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey, gone, [] {});
    run();
    EXPECT_EQ(store->recentlyDeletedAccounts.get().size(), 3u);
    std::optional<std::vector<VXAccount>> failed;
    bool recovered = false;
    // The missing account is asked for first, so the test also shows that its failure does not
    // stop the one after it.
    auto recovery = store->recover({gone, deleted[1]}, [&](const auto& f) {
        failed = f;
        recovered = true;
    });
    EXPECT_EQ(store->inProgressBulkOperation.get(), nullptr) << "two accounts are not shown as a bulk operation";
    run();
    ASSERT_TRUE(recovered);
    ASSERT_TRUE(failed);
    ASSERT_EQ(failed->size(), 1u);
    EXPECT_EQ((*failed)[0].id(), gone.id());
    // The progress counts accounts dealt with, not successes: one recovered and one failed make
    // two.
    EXPECT_EQ(recovery->accountsProcessed.get().size(), 2u);
    EXPECT_TRUE(store->hasAccount(deleted[1].id()));

    // Move an account into a group.
    auto ben = store->accounts.get();
    // The iterator points into the local copy of the list, so it stays valid while the move
    // replaces the store's own list.
    auto benIt = std::find_if(ben.begin(), ben.end(), [](const VXAccount& a) { return a.userName() == "ben"; });
    ASSERT_NE(benIt, ben.end());
    KRTSavedAccount::GroupID family{"family"};
    ASSERT_TRUE(store->canMove(*benIt, family));
    std::optional<outside::Status> moved;
    store->moveAccount(*benIt, family, false, [&](outside::Status s) { moved = s; });
    run();
    // The first half checks that the completion ran, the second that it reported success.
    ASSERT_TRUE(moved && *moved);
    auto byGroup = store->accountsByGroupID.get();
    ASSERT_EQ(byGroup[family].size(), 1u);
    // The group is part of the id as well. generateNewID tells beforehand which id the account has
    // once it is in the group.
    EXPECT_EQ(byGroup[family][0].id(), VXAccount::generateNewID(*benIt, family));

    // A recommendation (a weak password) is hidden and shown again.
    save("hal", "hal.example", "password");
    // The other accounts have passwords that raise no warning, so the one weak password is the
    // single recommendation.
    auto standard = store->standardPrioritySecurityRecommendations();
    ASSERT_EQ(standard.size(), 1u);
    EXPECT_EQ(standard[0].status(), Status::standard);
    bool hid = false;
    store->hideOneSecurityRecommendation(standard[0], [&] { hid = true; });
    run();
    ASSERT_TRUE(hid);
    ASSERT_EQ(store->hiddenSecurityRecommendations.get().size(), 1u);
    auto hidden = store->hiddenSecurityRecommendations.get()[0];
    EXPECT_EQ(hidden.status(), Status::hidden);
    // A recommendation has the id of its account, so the hidden state can be checked from the
    // account's side too.
    EXPECT_EQ(store->account(hidden.id())->securityRecommendation->status(), Status::hidden);
    store->unhideOneSecurityRecommendation(hidden);
    run();
    EXPECT_TRUE(store->hiddenSecurityRecommendations.get().empty());
    ASSERT_EQ(store->standardPrioritySecurityRecommendations().size(), 1u);
    EXPECT_EQ(store->standardPrioritySecurityRecommendations()[0].status(), Status::standard);
    EXPECT_EQ(store->account(hidden.id())->securityRecommendation->status(), Status::standard);

    // A change written by a second process appears once the store notices it.
    auto before = store->accounts.get().size();
    ASSERT_TRUE(saveFromAnotherProcess(storeDirectory()));
    // Test time stands still until it is advanced, so the poll that finds the other process's
    // write would not happen without this.
    scheduler.advance(kPollInterval * 2);
    run();
    EXPECT_EQ(store->accounts.get().size(), before + 1);
    auto all = store->accounts.get();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const VXAccount& a) { return a.userName() == "second"; }));
}

namespace {

// A record made in memory, as a reload hands it over.
KRTSavedAccountPtr record(const std::string& uuid, const std::string& user, std::uint64_t revision = 1, std::string notes = "") {
    // The site is derived from the user name, so two records of "ann" share one account id even
    // under different identifiers. A changed record needs a higher revision to be told from the
    // one before it.
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = uuid;
    f.revision = revision;
    f.user = user;
    f.password = "Horse-" + user + "-Battery-7";
    // Empty notes leave the field unset, which is not the same as notes that are present but
    // empty.
    if (!notes.empty()) f.notesEntry = std::move(notes);
    f.protectionSpaces = {{user + ".example", 443, "https", ""}};
    return std::make_shared<const KRTSavedAccount>(f);
}

// The indexes hold what indexing the published list afresh gives (the later of two accounts
// under one key wins).
void expectIndexesMatchList(const VXAccountStore& store) {
    std::unordered_map<std::string, VXAccount> byID, byUUID;
    for (const auto& account : store.accounts.get()) {
        byID.insert_or_assign(account.id(), account);
        const auto& uuid = account.savedAccount()->uniqueIdentifier();
        // A record without an identifier has no place in the second index, though it is still
        // found by account id.
        if (!uuid.empty()) byUUID.insert_or_assign(uuid, account);
    }
    EXPECT_EQ(store.accountsByID(), byID);
    EXPECT_EQ(store.accountsBySavedAccountUUID(), byUUID);
}

}  // namespace

TEST_F(AccountStoreTest, ReloadsReuseUnchangedAccountsAndPublishEveryList) {
    // Every applied reload tells each list's own observers of its assignment; `published`
    // counts the lists whose value really changed.
    int published = 0, assigned = 0;
    // Compares the old value with the new one, so that an assignment of an equal list raises
    // `assigned` alone.
    auto counting = [&](const auto& oldValue, const auto& newValue) {
        ++assigned;
        if (!(oldValue == newValue)) ++published;
    };
    outside::Subscription subscriptions[] = {store->accounts.observe(counting), store->accountsInPersonalVaultring.observe(counting),
                                             store->accountsByGroupID.observe(counting), store->recentlyDeletedAccounts.observe(counting)};
    auto apply = [&](std::vector<KRTSavedAccountPtr> records) {
        // Both counters start again for each reload, so the numbers checked below are those of a
        // single one.
        published = 0;
        assigned = 0;
        // The second argument holds the recently deleted records. It is empty throughout, so that
        // list is assigned but never changes.
        store->applyReloadedAccounts(std::move(records), std::vector<KRTSavedAccountPtr>{}, {}, {});
        expectIndexesMatchList(*store);
    };
    auto byUser = [&](const std::string& user) {
        for (const auto& a : store->accounts.get())
            if (a.userName() == user) return a;
        // Records a failure and returns a demonstration account, so that a missing user fails the
        // test without reading past the list.
        ADD_FAILURE() << user;
        return VXAccount(VXAccount::MockData{});
    };
    const std::vector<KRTSavedAccountPtr> first = {record("u1", "ann"), record("u2", "ben"), record("u3", "cat")};
    apply(first);
    // All three records are personal and none is deleted, so the lists by group and of deleted
    // accounts go from empty to empty.
    EXPECT_EQ(published, 2) << "the list and its personal part";
    EXPECT_EQ(assigned, 4) << "each list is told of its assignment";
    // A copy of the first accounts, whose ids and identity objects the later steps compare with.
    const auto before = store->accounts.get();

    // The same records again, as the same objects or as copies at the same revisions.
    apply(first);
    EXPECT_EQ(published, 0);
    EXPECT_EQ(assigned, 4) << "also of an equal value";
    apply({record("u1", "ann"), record("u2", "ben"), record("u3", "cat")});
    EXPECT_EQ(published, 0);

    // One record changes: the list and its personal part are published once, the new record
    // is in its account, and the others keep the accounts built before (the same identity
    // object, not an equal copy).
    apply({first[0], record("u2", "ben", 2, "new notes"), first[2]});
    EXPECT_EQ(published, 2);
    EXPECT_EQ(byUser("ben").notesEntry(), "new notes");
    // Ben's id is the same as before, so the index by id has to replace the account under an
    // existing key and not merely add new keys.
    EXPECT_EQ(store->account(before[1].id())->notesEntry(), "new notes");
    EXPECT_EQ(store->accountsBySavedAccountUUID().at("u2").notesEntry(), "new notes");
    // id() refers to an identity object that copies of an account share. Equal addresses therefore
    // mean that Ann's account was kept; a rebuilt one would have an equal id at another address.
    EXPECT_EQ(&byUser("ann").id(), &before[0].id());
    EXPECT_EQ(&byUser("cat").id(), &before[2].id());

    // A deletion and an addition, in one reload and one at a time.
    apply({first[0], record("u2", "ben", 2, "new notes"), record("u4", "dan")});
    // Cat goes and Dan comes in one reload. The list follows the order of the records.
    EXPECT_EQ(ids(store->accounts.get()), (std::vector<std::string>{before[0].id(), before[1].id(), byUser("dan").id()}));
    EXPECT_FALSE(store->hasAccount(before[2].id()));
    // Abe comes in front, so Ann moves from the first place to the second while Ben goes. Ann's
    // account must be matched by its record and not by its position.
    apply({record("u0", "abe"), first[0], record("u4", "dan")});
    EXPECT_EQ(store->accounts.get().size(), 3u);
    EXPECT_FALSE(store->hasAccount(before[1].id()));
    EXPECT_TRUE(store->hasAccount(byUser("abe").id()));
    EXPECT_EQ(&byUser("ann").id(), &before[0].id());
    // Emptying the list must empty the indexes too, leaving no account that can still be found by
    // its id.
    apply({});
    EXPECT_TRUE(store->accountsByID().empty());

    // Records without an identifier are told apart by object only, whatever their revisions.
    apply({record("", "eve")});
    // Both records have an empty identifier and revision 1. If those two were enough to match
    // them, Eve's account would be kept for Fay's record.
    apply({record("", "fay")});
    EXPECT_EQ(store->accounts.get().at(0).userName(), "fay");
}

// A rebuild sorts the accounts into the personal list, each group's list and the passkey list
// by each record's group and passkey, and a list published before stays as it was.
TEST_F(AccountStoreTest, ReloadsSortAccountsByGroupAndPasskeyAndLeavePublishedListsAsTheyWere) {
    // A null group makes a personal record. Both the group and the passkey are set on a copy of
    // the fields, because the record itself is const.
    auto made = [](const std::string& uuid, const std::string& user, std::uint64_t revision, const char* group, bool passkey) {
        KRTSavedAccount::Fields f = record(uuid, user, revision)->fields();
        if (group) f.sharedGroupID = KRTSavedAccount::GroupID{group};
        if (passkey) f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{4, 2});
        return std::make_shared<const KRTSavedAccount>(f);
    };
    auto users = [](const std::vector<VXAccount>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.userName().value_or(""));
        // Sorted by name, so these checks concern who is in a list and not where.
        std::sort(out.begin(), out.end());
        return out;
    };
    using Users = std::vector<std::string>;
    const KRTSavedAccount::GroupID team{"team"};
    struct Case {
        const char* what;
        std::vector<KRTSavedAccountPtr> records;
        Users personal, inTeam, withPasskeys;
    };
    // The four records cover the combinations: personal or in the team, with or without a passkey.
    const auto ann = made("u1", "ann", 1, nullptr, false), ben = made("u2", "ben", 1, nullptr, true),
               cat = made("u3", "cat", 1, "team", true), dan = made("u4", "dan", 1, "team", false);
    // Each case is applied on top of the one before. The changed records have revision 2, and the
    // others are the same objects as before, so every step mixes kept and rebuilt accounts.
    const Case cases[] = {
        {"fresh", {ann, ben, cat, dan}, {"ann", "ben"}, {"cat", "dan"}, {"ben", "cat"}},
        {"the same records", {ann, ben, cat, dan}, {"ann", "ben"}, {"cat", "dan"}, {"ben", "cat"}},
        {"ben's passkey removed", {ann, made("u2", "ben", 2, nullptr, false), cat, dan}, {"ann", "ben"}, {"cat", "dan"}, {"cat"}},
        {"cat out of the group, ann in it with a passkey",
         {made("u1", "ann", 2, "team", true), ben, made("u3", "cat", 2, nullptr, true), dan},
         {"ben", "cat"},
         {"ann", "dan"},
         {"ann", "ben", "cat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The snapshot shares the list that is published now, and the names are copied beside it.
        // If the next reload changed that list in place, the two would differ at the end of the
        // case.
        const auto shown = store->accounts.snapshot();
        const Users shownUsers = users(*shown);
        store->applyReloadedAccounts(c.records, std::vector<KRTSavedAccountPtr>{}, {}, {});
        EXPECT_EQ(users(store->accounts.get()), (Users{"ann", "ben", "cat", "dan"}));
        EXPECT_EQ(users(store->accountsInPersonalVaultring.get()), c.personal);
        // A copy, because operator[] needs a map that can be changed. The size is checked first,
        // since a lookup could add an entry.
        auto byGroup = store->accountsByGroupID.get();
        EXPECT_EQ(byGroup.size(), 1u);
        EXPECT_EQ(users(byGroup[team]), c.inTeam);
        EXPECT_EQ(users(store->accountsWithPasskeys.get()), c.withPasskeys);
        EXPECT_EQ(users(*shown), shownUsers) << "a list published before is left as it was";
        expectIndexesMatchList(*store);
    }
}

TEST_F(AccountStoreTest, TwoAccountsUnderOneKeyIndexLikeAFreshList) {
    // Two records of one user and site make one account id.
    auto older = record("u1", "ann"), newer = record("u2", "ann"), other = record("u3", "ben");
    // The sequence makes the shared key change hands. With both records the later one in the list
    // wins; when it goes, the key must fall back to the older one; and in the last step the order
    // is turned round, so that the older wins.
    for (const auto& records : std::vector<std::vector<KRTSavedAccountPtr>>{
             {older, newer}, {older}, {older, other, newer}, {other, newer}, {older, other}, {newer, older, other}}) {
        store->applyReloadedAccounts(records, std::vector<KRTSavedAccountPtr>{}, {}, {});
        SCOPED_TRACE(records.size());
        expectIndexesMatchList(*store);
    }
}

TEST_F(AccountStoreTest, ListsThatComeBackKeepTheirIndexes) {
    // A list published as it is comes back after another (as a picker's site list and its
    // list of every account do while its search fills and empties); the indexes are those of
    // whichever list is shown, also after a list of equal accounts that is another object,
    // one with two accounts under one key, and a change published in place.
    auto accountsOf = [](const std::vector<KRTSavedAccountPtr>& records) {
        // Builds a list outside the store that can be published again and again as the very same
        // object.
        std::vector<VXAccount> accounts;
        for (const auto& r : records) accounts.emplace_back(r);
        return std::make_shared<const std::vector<VXAccount>>(std::move(accounts));
    };
    const auto site = accountsOf({record("u1", "ann"), record("u2", "ben")});
    // The wide list starts with the accounts of the site list, so the two overlap in "ann" and
    // "ben" and differ in the three added after them.
    auto wideAccounts = *site;
    for (const auto& r : {record("u3", "cat"), record("u4", "dan"), record("u5", "eve")}) wideAccounts.emplace_back(r);
    const auto wide = std::make_shared<const std::vector<VXAccount>>(wideAccounts);
    auto twiceAccounts = *site;
    // A second "ann" under another identifier: one key in the index by id, two in the index by
    // identifier.
    twiceAccounts.emplace_back(record("u6", "ann"));
    const auto twice = std::make_shared<const std::vector<VXAccount>>(twiceAccounts);
    // Equal to `wide` in every account but a separate object, so a check by address alone would
    // take it for a new list.
    const auto wideCopy = std::make_shared<const std::vector<VXAccount>>(*wide);
    const auto other = accountsOf({record("u7", "fay")});
    int step = 0;
    for (const auto& list : {site, wide, site, wide, site, twice, site, twice, wide, wideCopy, site, wide, other, site, wide, site}) {
        SCOPED_TRACE(step++);
        // setShared publishes the given object itself, whereas set(), used below, makes a new list
        // from a value.
        store->accounts.setShared(list);
        expectIndexesMatchList(*store);
    }
    // Ben is missing from this list, so his entries have to leave both indexes.
    store->accounts.set({site->front()});
    expectIndexesMatchList(*store);
    // The earlier lists come back once more, and whatever was remembered for them must not have
    // been altered by the change in between.
    for (const auto& list : {site, wide, site}) {
        SCOPED_TRACE(step++);
        store->accounts.setShared(list);
        expectIndexesMatchList(*store);
    }
}

namespace {

using Destination = VXSystemSettingsNavigationDestination;
using Path = VXSystemSettingsNavigationManager::Path;
using Source = VXRecentlyDeletedAccountsSource;

// A recently deleted record, of a shared group or (without one) personal.
KRTSavedAccountPtr deletedRecord(const std::string& uuid, const std::string& user, std::optional<std::string> group = std::nullopt) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = uuid;
    f.revision = 1;
    f.user = user;
    f.password = "Horse-" + user + "-Battery-7";
    f.protectionSpaces = {{user + ".example", 443, "https", ""}};
    f.recentlyDeletedDate = outside::Date::fromUnixSeconds(1);
    // With no group the account falls into the personal part, the list that kMine leads to.
    if (group) f.sharedGroupID = KRTSavedAccount::GroupID{*group};
    return std::make_shared<const KRTSavedAccount>(f);
}

// Keeps several paths, as a settings host may, and drops the ones a validation refuses; or,
// when `fails`, drops nothing and reports an error. Counts the validations it is asked for.
class PathKeeper final : public VXSystemSettingsNavigationManager {
public:
    outside::Status validateNavigationPaths(const PathPredicate& isValid) override {
        // Counted before the failure is decided, so a refused validation counts as well.
        ++validations;
        // Returns before the paths are touched, which is what a caller sees when the host cannot
        // validate.
        if (fails) return outside::Error("PathKeeper", 1);
        std::erase_if(paths, [&](const Path& path) { return !isValid(path); });
        return {};
    }
    std::vector<Path> paths;
    bool fails = false;
    int validations = 0;
};

// Makes `keeper` the process's keeper for the scope.
struct KeeperScope {
    // The current keeper belongs to the whole process, so it is set for one scope only. The
    // destructor sets none and does not bring back an earlier one, so these scopes are not meant
    // to be nested.
    explicit KeeperScope(const std::shared_ptr<PathKeeper>& keeper) { VXSystemSettingsNavigationManager::setCurrent(keeper); }
    ~KeeperScope() { VXSystemSettingsNavigationManager::setCurrent({}); }
};

const Path kAll = {Destination::recentlyDeleted(Source::all())};
const Path kMine = {Destination::recentlyDeleted(Source::myVorerodid())};
const Path kFamily = {Destination::recentlyDeleted(Source::group(KRTSavedAccount::GroupID{"family"}))};
// The recently deleted page is the second step here, so a check that looked at the first step
// alone would miss it.
const Path kFamilyDeeper = {Destination::passwordOptions(), Destination::recentlyDeleted(Source::group(KRTSavedAccount::GroupID{"family"}))};
const Path kWork = {Destination::recentlyDeleted(Source::group(KRTSavedAccount::GroupID{"work"}))};
const Path kSecurity = {Destination::securityRecommendations()};

}  // namespace

TEST_F(AccountStoreTest, SettingsPathsToEmptiedRecentlyDeletedPagesAreDropped) {
    auto keeper = std::make_shared<PathKeeper>();
    KeeperScope scope(keeper);
    keeper->paths = {kAll, kMine, kFamily, kFamilyDeeper, kWork, kSecurity};
    // One deleted account for each list: the family's, the work group's and the personal one.
    const auto ann = deletedRecord("d1", "ann", "family"), ben = deletedRecord("d2", "ben", "work"), cat = deletedRecord("d3", "cat");
    struct Step {
        const char* what;
        std::vector<KRTSavedAccountPtr> deleted;
        std::vector<Path> kept;
    };
    // Each step removes one account, in the order family, personal, work. A path stays as long as
    // its own list has an account, the page of all of them until the last one goes, and the
    // recommendations page is never concerned.
    const Step steps[] = {
        {"every list has an account", {ann, ben, cat}, {kAll, kMine, kFamily, kFamilyDeeper, kWork, kSecurity}},
        {"the family's last one goes: its pages, however deep", {ben, cat}, {kAll, kMine, kWork, kSecurity}},
        {"the personal one goes", {ben}, {kAll, kWork, kSecurity}},
        {"the last one goes", {}, {kSecurity}},
    };
    // The paths are not reset between the steps, so each one starts from what the step before has
    // left.
    for (const auto& step : steps) {
        store->applyReloadedAccounts({}, step.deleted, {}, {});
        EXPECT_EQ(keeper->paths, step.kept) << step.what;
    }

    // A new store checks the paths against its first lists, also when they are empty.
    keeper->paths = {kAll, kMine, kFamily, kSecurity};
    // The records above were handed to the first store alone. The saved accounts hold none, so the
    // new store's first lists are empty.
    auto second = VXAccountStore::make(saved);
    run();
    EXPECT_TRUE(second->recentlyDeletedAccounts.get().empty());
    EXPECT_EQ(keeper->paths, (std::vector<Path>{kSecurity}));
}

TEST_F(AccountStoreTest, AFailedValidationOfSettingsPathsChangesNothingInTheStore) {
    const auto ann = deletedRecord("d1", "ann", "family"), cat = deletedRecord("d3", "cat");
    store->applyReloadedAccounts({}, std::vector<KRTSavedAccountPtr>{ann, cat}, {}, {});
    // Read while the account is still listed; after the next reload there would be nothing to take
    // the id from.
    const auto annID = store->recentlyDeletedAccounts.get().at(0).id();

    auto keeper = std::make_shared<PathKeeper>();
    KeeperScope scope(keeper);
    keeper->fails = true;
    keeper->paths = {kAll, kFamily};
    // Empties all three recently deleted lists at once while the keeper refuses every validation.
    store->applyReloadedAccounts({}, std::vector<KRTSavedAccountPtr>{}, {}, {});
    EXPECT_EQ(keeper->validations, 3) << "every list, the personal one and the groups are each checked";
    // A keeper that reports an error keeps its paths, even though the pages they lead to are now
    // empty.
    EXPECT_EQ(keeper->paths, (std::vector<Path>{kAll, kFamily}));
    EXPECT_TRUE(store->recentlyDeletedAccounts.get().empty());
    EXPECT_TRUE(store->recentlyDeletedAccountsInPersonalVaultring.get().empty());
    EXPECT_TRUE(store->recentlyDeletedAccountsByGroupID.get().empty());
    EXPECT_FALSE(store->account(annID, true));

    // Without a keeper (no settings host) nothing is asked.
    VXSystemSettingsNavigationManager::setCurrent({});
    // Fills the lists and empties them again, the kind of change that asked the keeper before. The
    // count staying at three shows that the keeper is no longer reached.
    store->applyReloadedAccounts({}, std::vector<KRTSavedAccountPtr>{ann}, {}, {});
    store->applyReloadedAccounts({}, std::vector<KRTSavedAccountPtr>{}, {}, {});
    EXPECT_EQ(keeper->validations, 3);
}

TEST_F(AccountStoreTest, UnacknowledgedHighPriorityWarningsFollowReloads) {
    EXPECT_FALSE(store->hasUnacknowledgedHighPriorityWarnings.get());
    auto weak = save("ola", "ola.example", "password");
    EXPECT_FALSE(store->hasUnacknowledgedHighPriorityWarnings.get()) << "a weak password is of standard priority";
    std::optional<bool> added;
    // Takes the account from the store by its id and not the copy from save(), so the result is
    // added to the account as it is listed now.
    store->debugAddPasswordBreachResult(*store->account(weak.id()), [&](bool a) { added = a; });
    run();
    // Fails both when the callback never ran and when it answered false.
    ASSERT_EQ(added, true);
    EXPECT_TRUE(store->hasUnacknowledgedHighPriorityWarnings.get());
    store->acknowledgeHighPriorityWarnings();
    EXPECT_FALSE(store->hasUnacknowledgedHighPriorityWarnings.get());
    // The acknowledgement has to outlast a reload that finds the same warning again. The
    // recommendation itself is still listed afterwards; it merely no longer asks for attention.
    store->reloadAccounts();
    run();
    EXPECT_FALSE(store->hasUnacknowledgedHighPriorityWarnings.get());
    EXPECT_EQ(store->highPrioritySecurityRecommendations().size(), 1u);
}

// The manager's answer is taken as the warning reload starts, on the main queue, before the
// warnings are fetched.
TEST_F(AccountStoreTest, AWarningReloadTakesTheUnacknowledgedStateAsItStarts) {
    auto weak = save("ola", "ola.example", "password");
    std::optional<bool> added;
    store->debugAddPasswordBreachResult(*store->account(weak.id()), [&](bool a) { added = a; });
    run();
    ASSERT_EQ(added, true);
    store->acknowledgeHighPriorityWarnings();
    // Has to be false at this point, or the true found after the reload starts would prove
    // nothing.
    ASSERT_FALSE(store->hasUnacknowledgedHighPriorityWarnings.get());
    // Forgetting the acknowledgement makes the manager answer true again.
    lumora_browserDefaults()->removeObject("KRTAcknowledgedHighPriorityPasswordWarnings");
    // There is no run() before the next check on purpose: the value must already be there while
    // the fetch still waits in the queue.
    store->reloadSecurityRecommendations();
    EXPECT_TRUE(store->hasUnacknowledgedHighPriorityWarnings.get()) << "read before the fetch, not when it ends";
    run();
    EXPECT_TRUE(store->hasUnacknowledgedHighPriorityWarnings.get());
}

// Fetches of accounts and warnings and every search are signpost intervals on the password
// manager's handle: each a tracing activity of its own, which its begin and end records carry.
TEST_F(AccountStoreTest, FetchesAndSearchesAreSignpostIntervals) {
    // Saved before the sink is set, so the reload that belongs to this save is not among the
    // records.
    save("ann", "shop.example");
    std::vector<outside::log::Record> records;
    std::mutex lock;
    // The intervals are logged at debug level, so without this no record of them would arrive.
    outside::log::setDebugLoggingEnabled(true);
    outside::log::setSinkForTesting([&](const outside::log::Record& r) {
        // The sink is called on whichever thread logs, so the list needs a lock while the fetches
        // run.
        std::lock_guard guard(lock);
        if (r.activityName.starts_with("vxui.")) records.push_back(r);
    });
    store->reloadAccounts();
    run();
    // The query is a text that can be recognized, so that its appearance in a message would be
    // noticed.
    VXAccountStore::filter(store->accounts.get(), "secret words", nullptr);
    // The sink refers to local variables. Taking it away before they are read also means that the
    // loop below needs no lock.
    outside::log::setSinkForTesting(nullptr);
    outside::log::setDebugLoggingEnabled(false);

    for (const char* name : {"vxui.accounts.fetch", "vxui.warnings.fetch", "vxui.accounts.search"}) {
        std::vector<outside::log::Record> interval;
        for (const auto& r : records)
            if (r.activityName == name) interval.push_back(r);
        // One begin and one end. A third record would mean a second interval of that name, from a
        // reload that ran twice for instance.
        ASSERT_EQ(interval.size(), 2u) << name;
        const std::string id = std::to_string(interval[0].activityID);
        EXPECT_NE(interval[0].activityID, 0u);
        EXPECT_EQ(interval[1].activityID, interval[0].activityID) << name;
        // For an activity numbered 12 the messages would start with "begin vxui.accounts.fetch
        // #12" and "end vxui.accounts.fetch #12", so the number in the text is that of the
        // activity the record carries.
        EXPECT_TRUE(interval[0].message.starts_with("begin " + std::string(name) + " #" + id)) << interval[0].message;
        EXPECT_TRUE(interval[1].message.starts_with("end " + std::string(name) + " #" + id)) << interval[1].message;
        for (const auto& r : interval) {
            EXPECT_EQ(r.category, KRTLog::vorerodid().category());
            EXPECT_EQ(r.level, outside::log::Level::Debug);
            EXPECT_EQ(r.message.find("secret"), std::string::npos) << "the search text is a private argument";
        }
    }
}

// A move that cannot happen fails with the store's move error: a value without fields, in
// the default form of an error type (its type's name, code 1, no details).
TEST_F(AccountStoreTest, AFailedMoveIsAFailedToMoveError) {
    std::optional<outside::Status> moved;
    // A demonstration account has no saved record behind it, so there is nothing to move. The
    // failure still arrives through the completion.
    store->moveAccount(VXAccount(VXAccount::MockData{}), KRTSavedAccount::GroupID{"g"}, false, [&](outside::Status s) { moved = s; });
    run();
    ASSERT_TRUE(moved && !moved->ok());
    EXPECT_TRUE(VXAccountStore::FailedToMoveError::is(moved->error()));
    EXPECT_EQ(moved->error().domain, "Lockwell.VXAccountStore.FailedToMoveError");
    EXPECT_TRUE(moved->error().userInfo.empty());
    // The store's error for a failed recovery has no match here, so a caller can tell the two
    // failures apart.
    EXPECT_FALSE(VXAccountStore::FailedToRecoverError::is(moved->error()));
}

TEST_F(AccountStoreTest, AWrongSavedPasswordWithdrawsItsWeakPasswordRecommendationButNotABreach) {
    auto weak = save("ivy", "ivy.example", "password");
    // A strong password of its own, so the breach added below is the one finding against this
    // account.
    auto breached = save("jo", "jo.example", "Unique-Strong-Pass-99");
    std::optional<bool> added;
    store->debugAddPasswordBreachResult(*store->account(breached.id()), [&](bool a) { added = a; });
    run();
    ASSERT_EQ(added, true);
    ASSERT_EQ(store->standardPrioritySecurityRecommendations().size(), 1u);
    ASSERT_EQ(store->highPrioritySecurityRecommendations().size(), 1u);

    const KRTAutomaticSecurityUpgradeInfo wrong{true, KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue},
                                                outside::Date{5}};
    for (const auto& account : {weak, breached}) {
        bool written = false;
        // Takes the record from the account as it is listed now, since the breach result was added
        // after save() had returned its copy.
        saved->saveAutomaticSecurityUpgradeInfo(wrong, store->account(account.id())->savedAccount(),
                                                [&](KRTSavedAccountPtr r) { written = r != nullptr; });
        run();
        // The completion passes a null record when nothing was written, so this checks the write
        // and not just that the callback ran.
        ASSERT_TRUE(written);
    }
    EXPECT_TRUE(store->standardPrioritySecurityRecommendations().empty()) << "the weak finding concerned a wrong password";
    // That the saved password no longer works does not undo the breach, so this warning must not
    // be withdrawn along with the weak one.
    ASSERT_EQ(store->highPrioritySecurityRecommendations().size(), 1u) << "a compromise still stands";
    EXPECT_EQ(store->highPrioritySecurityRecommendations()[0].id(), breached.id());
    auto ivy = store->account(weak.id());
    ASSERT_TRUE(ivy);
    EXPECT_TRUE(ivy->hasIncorrectSavedPassword());
    // The warning is left out of the recommendation list but not removed from the account, so the
    // two may differ and code must not derive one from the other.
    EXPECT_TRUE(ivy->securityRecommendation) << "the account still carries its warning";
}

TEST_F(AccountStoreTest, ABreachRecordNamesOneAccountNotEveryoneWithItsPassword) {
    auto chosen = save("pat", "pat.example", "Shared-Long-Pass-77");
    // The same password on a second site, which by itself is a reuse warning for both accounts.
    save("pat", "other.example", "Shared-Long-Pass-77");
    EXPECT_TRUE(store->highPrioritySecurityRecommendations().empty()) << "reuse is of standard priority";
    std::optional<bool> added;
    store->debugAddPasswordBreachResult(*store->account(chosen.id()), [&](bool a) { added = a; });
    run();
    ASSERT_EQ(added, true);
    const auto high = store->highPrioritySecurityRecommendations();
    ASSERT_EQ(high.size(), 1u);
    // Compared by the identifier of the record: both accounts have the same user name and
    // password, so those could not tell them apart.
    EXPECT_EQ(high.front().savedAccount()->uniqueIdentifier(), chosen.savedAccount()->uniqueIdentifier());

    std::optional<bool> mock;
    // Demonstration data has no record to add a breach to. The callback still runs and answers
    // false.
    store->debugAddPasswordBreachResult(VXAccount(VXAccount::MockData{}), [&](bool a) { mock = a; });
    run();
    EXPECT_EQ(mock, false);
}

// Which programs may load security recommendations: the system settings host may not.
TEST(AccountStoreEligibility, TheSystemSettingsHostLoadsNoRecommendations) {
    struct Case {
        const char* bundleIdentifier;
        bool eligible;
    };
    // The null case is a program that has no bundle identifier at all. It counts as eligible, so
    // the rule shuts out one host and does not admit from a list.
    const Case cases[] = {{"com.zantic.Preferences", false}, {"com.zantic.Tallykeep", true}, {nullptr, true}};
    for (const auto& c : cases) {
        // A home directory for each case, set before the program is registered and the stores are
        // made, so that the cases do not see each other's files.
        outside::testing::TemporaryDirectory home;
        outside::xdg::setHomeOverrideForTesting(home.path());
        RunningProgramRegistry registry(home.path(), c.bundleIdentifier ? std::optional<std::string>(c.bundleIdentifier) : std::nullopt);
        outside::dispatch::TestScheduler scheduler;
        {
            // The inner block destroys both stores while the scheduler and the home directory
            // still exist. What their end leaves in the queue is run after the block.
            KRTSavedAccountStore::Options options;
            options.directory = home.path() / "vaultring";
            auto saved = KRTSavedAccountStore::makeWithOptions(options);
            ASSERT_TRUE(saved);
            auto store = VXAccountStore::make(*saved);
            // Until its queue has run, a new store has loaded nothing and assumes that
            // high-priority warnings wait.
            EXPECT_FALSE(store->hasLoadedAccounts.get());
            EXPECT_TRUE(store->hasUnacknowledgedHighPriorityWarnings.get());
            EXPECT_TRUE(store->accounts.get().empty());
            EXPECT_TRUE(store->recentlyDeletedAccounts.get().empty());
            // Up to here the checks saw the starting values. This runs the first load, which also
            // decides whether there is a warning manager.
            scheduler.runUntilIdle();
            EXPECT_EQ(store->passwordWarningManager() != nullptr, c.eligible) << (c.bundleIdentifier ? c.bundleIdentifier : "none");
            if (const auto& manager = store->passwordWarningManager()) {
                // Over the website metadata store the password manager keeps its names in, with no
                // provider of high-level domains.
                auto metadata = std::static_pointer_cast<KRTPasswordManagerWebsiteMetadataStore>(manager->websiteMetadataStore());
                ASSERT_NE(metadata, nullptr);
                EXPECT_EQ(metadata->directory(), KRTPasswordManagerWebsiteMetadataStore::defaultDirectory());
                EXPECT_EQ(manager->highLevelDomainsProvider(), nullptr);
            }
            // For a host that is not eligible the recommendations never count as loaded, so code
            // that waits for this flag must not expect it in every program.
            EXPECT_EQ(store->loadedSecurityRecommendations.get(), c.eligible);
        }
        // Drained before the override is taken back, so that late work does not run against the
        // real home directory.
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
}

TEST_F(AccountStoreTest, AccountsWithIDsSkipsUnknownIdentifiersAndKeepsTheAskedOrder) {
    auto uma = save("uma", "uma.example");
    auto vic = save("vic", "vic.example");
    // Asked for in the opposite order to the saving, with an unknown id in between, so a result in
    // list order or with a gap would be noticed.
    EXPECT_EQ(ids(store->accountsWithIDs({vic.id(), "no such account", uma.id()})), (std::vector<std::string>{vic.id(), uma.id()}));
    EXPECT_TRUE(store->accountsWithIDs({"no such account"}).empty());
    // A std::set goes through its ids in string order. The expected list is built from the set
    // itself, because that order need not be the one written here.
    const std::set<std::string> asked{vic.id(), "no such account", uma.id()};
    std::vector<std::string> inSetOrder;
    for (const auto& id : asked)
        if (id != "no such account") inSetOrder.push_back(id);
    EXPECT_EQ(ids(store->accountsForIDs(asked)), inSetOrder);
}

TEST_F(AccountStoreTest, RemovingPartOfARecentlyDeletedAccountForGoodKeepsWhatIsLeft) {
    // A recently deleted account with a password and a passkey.
    const VXAccount ann = save("ann", "ann.example");
    KRTSavedAccountPtr passkey;
    // The passkey is first saved as a record of its own, for the same user and site as the
    // password account, and is then merged into that account.
    saved->_saveUser({"ann", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3}), KRTSavedAccount::PasskeyRelyingPartyID{"ann.example"},
                      "dXNlcg==", outside::Data(32, 7), std::nullopt},
                     [&](KRTSavedAccountPtr made) { passkey = std::move(made); });
    run();
    ASSERT_TRUE(passkey);
    saved->_mergeSavedAccountWithPasskey(passkey, ann.savedAccount(), [](KRTSavedAccountPtr) {});
    run();
    // Returns a copy or nothing. The account is looked up by user name at every step because its
    // id or its list may have changed meanwhile.
    auto byUser = [](const std::vector<VXAccount>& list) {
        auto it = std::find_if(list.begin(), list.end(), [](const VXAccount& a) { return a.userName() == "ann"; });
        return it == list.end() ? std::optional<VXAccount>() : std::optional<VXAccount>(*it);
    };
    auto both = byUser(store->accounts.get());
    ASSERT_TRUE(both);
    ASSERT_EQ(both->credentialTypes(), KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey);
    // The first deletion names both credentials, so the whole account moves to the recently
    // deleted list.
    store->deleteCredentialTypes(KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey, *both, [] {});
    run();
    auto deleted = byUser(store->recentlyDeletedAccounts.get());
    ASSERT_TRUE(deleted);

    // Its password goes for good; the account it becomes is announced once it is live again.
    std::vector<VXAccountUpdate> updates;
    auto sub = store->accountUpdatedPublisher().subscribe([&](const VXAccountUpdate& u) { updates.push_back(u); });
    // On an account that is already recently deleted the removal is final, and naming the password
    // alone leaves the passkey behind.
    store->deleteCredentialTypes(KRTSavedAccountCredentialTypePassword, *deleted, [] {});
    run();
    // Looked up again, because `deleted` is a copy that still holds the password.
    store->recover({*byUser(store->recentlyDeletedAccounts.get())}, [](const auto&) {});
    run();
    // Two steps changed the account, the partial removal and the recovery, yet one update is
    // announced.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].newAccount.credentialTypes(), KRTSavedAccountCredentialTypePasskey) << "announced as stored, without the password";
}

TEST_F(AccountStoreTest, IgnoringNotificationsIsOneFlag) {
    // Two begins and one end: the store listens again, and the end's reload brings in what was
    // saved meanwhile.
    store->beginIgnoringAccountStoreChangeNotifications();
    store->beginIgnoringAccountStoreChangeNotifications();
    std::optional<VXAccount> result;
    // The save completes although notifications are ignored: ignoring holds back the reload of the
    // lists, not the write or its completion.
    store->saveAccount(request("ivy", "ivy.example"), [&](auto a) { result = a; });
    run();
    ASSERT_TRUE(result);
    EXPECT_TRUE(store->accounts.get().empty()) << "no reload while ignoring";
    store->endIgnoringAccountStoreChangeNotifications();
    EXPECT_FALSE(store->isIgnoringAccountStoreChangeNotifications());
    run();
    EXPECT_EQ(store->accounts.get().size(), 1u);
    // Listening again: a change notification reloads.
    store->saveAccount(request("jay", "jay.example"), [](auto) {});
    run();
    EXPECT_EQ(store->accounts.get().size(), 2u);
    // An end without a begin reloads too.
    store->beginIgnoringAccountStoreChangeNotifications();
    store->saveAccount(request("kit", "kit.example"), [](auto) {});
    run();
    store->endIgnoringAccountStoreChangeNotifications();
    store->endIgnoringAccountStoreChangeNotifications();
    EXPECT_FALSE(store->isIgnoringAccountStoreChangeNotifications());
    run();
    EXPECT_EQ(store->accounts.get().size(), 3u);
}

TEST_F(AccountStoreTest, OverlappingBulkOperationsLoadEveryChange) {
    save("jon", "jon.example");
    save("kim", "kim.example");
    // A copy, so that the second element can still be used after the delete has taken the first
    // one out of the store's list.
    auto list = store->accounts.get();
    bool firstDone = false;
    // The delete and the move both start before the queue runs, so they overlap. Whichever ends
    // last must leave the store listening again with both changes loaded.
    store->deleteAccounts({list[0]}, [&](const auto&) { firstDone = true; });
    store->moveAccounts({list[1]}, VXSharingGroup{{"team"}, "Team", ""}, nullptr);
    run();
    EXPECT_TRUE(firstDone);
    EXPECT_FALSE(store->isIgnoringAccountStoreChangeNotifications());
    EXPECT_EQ(store->recentlyDeletedAccounts.get().size(), 1u);
    EXPECT_EQ(store->accountsByGroupID.get()[KRTSavedAccount::GroupID{"team"}].size(), 1u);
}

// A bulk move writes its accounts one after the other, one store write each, its progress moving
// account by account; an account that may not move (the group has its user name and site) fails alone.
TEST_F(AccountStoreTest, ABulkMoveWritesOneAccountAtATimeAndItsProgressFollowsEachAccount) {
    constexpr std::size_t kCount = 12;
    for (std::size_t i = 0; i < kCount; ++i)
        store->saveAccount(request("user" + std::to_string(i), "site" + std::to_string(i) + ".example"), [](auto) {});
    // Puts an account with the same user name and site as the eighth personal one into the team
    // beforehand, so that exactly that move is refused.
    saved->saveUser("user7", "Pw-Team-7", "site7.example", std::nullopt, std::nullopt, "team", std::nullopt, nullptr);
    run();
    std::vector<VXAccount> personal;
    // The team's account must not be moved itself, which leaves the twelve personal ones.
    for (const auto& a : store->accounts.get())
        if (!a.groupID()) personal.push_back(a);
    ASSERT_EQ(personal.size(), kCount);

    std::size_t writes = 0;
    // Added after the accounts were set up, so the count covers the writes of the move alone.
    auto token = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTSavedAccountStoreDidChangeNotification), saved.get(),
                                                                          nullptr, [&](const outside::Notification&) { ++writes; });
    // The outer optional tells whether the completion ran, the inner one whether it reported a
    // failure.
    std::optional<std::optional<VXAccountStore::MoveAccountsFailure>> outcome;
    auto progress = store->moveAccounts(personal, VXSharingGroup{{"team"}, "Team", ""}, [&](const auto& failure) { outcome = failure; });
    std::vector<std::size_t> steps;
    // Set before the queue runs, so it sees the progress from its first step.
    auto followed = progress->accountsProcessed.observe([&](const auto&, const auto& now) { steps.push_back(now.size()); });
    run();
    ASSERT_TRUE(outcome.has_value()) << "the move never completed";
    std::vector<std::size_t> oneByOne;
    for (std::size_t i = 1; i <= kCount; ++i) oneByOne.push_back(i);
    EXPECT_EQ(steps, oneByOne);
    // Twelve accounts give twelve steps of progress but eleven writes, because the refused account
    // is counted as processed and written nowhere.
    EXPECT_EQ(writes, kCount - 1) << "one write per account moved";
    ASSERT_TRUE(outcome->has_value());
    ASSERT_EQ((*outcome)->failedAccounts.size(), 1u);
    EXPECT_EQ((*outcome)->failedAccounts[0].effectiveTitle(), "site7.example");
    // Eleven accounts moved and one that was there before make twelve again.
    EXPECT_EQ(saved->savedAccountsForGroupID({"team"}).size(), kCount);
}

TEST_F(AccountStoreTest, PublishedValuesAnnounceBeforeTheyChange) {
    // What the will-change signal's subscribers read: the values as they were.
    std::vector<std::size_t> accountCounts;
    std::vector<bool> showHidden;
    // The subscriber reads the store while it is being told, so what it collects are the values
    // just before each assignment.
    auto sub = store->objectWillChange.subscribe([&] {
        accountCounts.push_back(store->accounts.get().size());
        showHidden.push_back(store->showHiddenSecurityRecommendations.get());
    });
    save("amy", "amy.example");
    ASSERT_FALSE(accountCounts.empty());
    // The first signal of the save, not the last: by a later one the account may already be in the
    // list.
    EXPECT_EQ(accountCounts.front(), 0u) << "told before the first account arrived";
    EXPECT_EQ(store->accounts.get().size(), 1u);

    accountCounts.clear();
    showHidden.clear();
    store->showHiddenSecurityRecommendations.set(true);
    // The value has just been set to true, but the subscriber still read false, because the signal
    // goes out before the assignment.
    EXPECT_EQ(showHidden, std::vector<bool>{false});
    int valueObservers = 0;
    auto told = store->showHiddenSecurityRecommendations.observe([&](bool, bool) { ++valueObservers; });
    // Sets the value it already has. There is no check for equality in between, so an observer
    // must not take a call as proof of a change.
    store->showHiddenSecurityRecommendations.set(true);
    EXPECT_EQ(showHidden.size(), 2u) << "every assignment is announced, also of an equal value";
    EXPECT_EQ(valueObservers, 1) << "to the value's own observers too";
}

// A reload that finds the records as they were and nothing pending assigns nothing: no list's
// observers are told, and the security recommendations are reloaded all the same.
TEST_F(AccountStoreTest, AReloadOfUnchangedRecordsTellsNoListButReloadsRecommendations) {
    save("ann", "shop.example");
    // Two counters, because the two kinds of observer part here: those of the lists must hear
    // nothing, while the signal for the whole store still comes from the recommendations.
    int told = 0, willChange = 0;
    auto counting = [&](const auto&, const auto&) { ++told; };
    outside::Subscription subscriptions[] = {store->accounts.observe(counting), store->hasLoadedAccounts.observe(counting),
                                             store->recentlyDeletedAccounts.observe(counting)};
    auto sub = store->objectWillChange.subscribe([&] { ++willChange; });
    bool recommendationsReloaded = false;
    // Observes the assignment of the flag and not its value, which was true before this reload as
    // well.
    auto loaded = store->loadedSecurityRecommendations.observe([&](bool, bool) { recommendationsReloaded = true; });
    store->reloadAccounts();
    run();
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(recommendationsReloaded);
    EXPECT_GT(willChange, 0) << "the recommendations were published";
}

// A rebuild from unchanged caches still assigns, and so announces, every collection, in the
// order: the accounts, the never-save markers, the personal ones, those by group, those with
// passkeys, those with codes, and the loaded flag; then the recently deleted lists.
TEST_F(AccountStoreTest, ARebuildOfUnchangedRecordsPublishesEveryCollection) {
    save("ann", "shop.example");
    std::vector<std::string> order;
    // One entry for each signal, so the size of the vector is the number of collections assigned.
    auto sub = store->objectWillChange.subscribe([&] { order.push_back("will change"); });
    const auto before = store->accounts.get();
    int accountsTold = 0;
    auto told = store->accounts.observe([&](const auto& oldValue, const auto& newValue) {
        EXPECT_EQ(oldValue, newValue);
        ++accountsTold;
    });
    store->rebuildAccounts();
    // The seven signals are the accounts, the never-save markers, the personal accounts, those by
    // group, with passkeys and with codes, and the loaded flag.
    EXPECT_EQ(order.size(), 7u);
    EXPECT_EQ(accountsTold, 1) << "the list's own observers hear the equal assignment";
    EXPECT_EQ(store->accounts.get(), before);
    order.clear();
    // A rebuild of its own: the three signals are the whole recently deleted list, its personal
    // part and its groups.
    store->rebuildRecentlyDeletedAccounts();
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(AccountStoreTest, ConstructionHandsItsQuirksToTheSavedAccountStore) {
    EXPECT_EQ(saved->autoFillQuirksManager(), store->autoFillQuirksManager()) << "the shared quirks of a store given none";
    EXPECT_NE(store->autoFillQuirksManager(), nullptr);
    // Empty tables are enough, since the test compares which object is in use and not what it
    // answers.
    auto quirks = std::make_shared<KRTAutoFillQuirksManager>(KRTAutoFillQuirksManager::Tables{});
    auto withQuirks = VXAccountStore::make(saved, quirks);
    EXPECT_EQ(withQuirks->autoFillQuirksManager(), quirks);
    // The saved-account store is shared by both account stores, so making the second one replaces
    // the quirks that the first had handed over.
    EXPECT_EQ(saved->autoFillQuirksManager(), quirks) << "also when both were given";
}

namespace {

struct FixedNameProvider : KRTSavedAccountStoreWebsiteNameProvider {
    std::optional<std::string> knownWebsiteNameForDomain(const std::string& domain, bool) override { return "Name of " + domain; }
};

}  // namespace

TEST_F(AccountStoreTest, KnownBrowsersAreMadeOnceAndWebsiteNamesAreAskedEachTime) {
    auto browsers = store->knownWebBrowserManager();
    ASSERT_NE(browsers, nullptr);
    EXPECT_EQ(store->knownWebBrowserManager(), browsers);
    EXPECT_FALSE(browsers->knownWebBrowsers().empty());
    EXPECT_NE(VXAccountStore::make(saved)->knownWebBrowserManager(), browsers) << "one catalogue per store";
    // The catalogue is the library's resource "ExtensionDistributionInformation.json".
    auto bundle = lumora_marrowinBundle();
    ASSERT_TRUE(bundle);
    auto file = bundle->pathForResource("ExtensionDistributionInformation", "json");
    ASSERT_TRUE(file);
    // Read from the resource by hand for comparison, so the store's catalogue is checked against
    // the file and not against a list repeated here.
    auto fromFile = KRTKnownWebBrowserManager::makeWithBackingDataFile(*file);
    ASSERT_TRUE(fromFile.ok());
    EXPECT_EQ((*fromFile)->knownWebBrowsers(), browsers->knownWebBrowsers());
    EXPECT_EQ(browsers->knownWebBrowsers().front().bundleIdentifier, "com.zantic.Lumora");
    EXPECT_TRUE(browsers->knownWebBrowsers().front().isFirstParty);

    // A backing file of another shape is refused rather than half read.
    const auto other = home.path() / "browsers.json";
    // An entry without an identifier, a list that is an object, a text where a truth value
    // belongs, and something that is not JSON. One bad entry refuses the whole file.
    for (const char* text : {R"({"knownWebBrowsers":[{"displayName":"No identifier"}]})", R"({"knownWebBrowsers":{}})",
                             R"({"knownWebBrowsers":[{"bundleIdentifier":"a","displayName":"A","isFirstParty":"yes"}]})", "not json"}) {
        const std::string_view bytes(text);
        ASSERT_TRUE(outside::writeFileAtomically(other, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())).ok());
        EXPECT_FALSE(KRTKnownWebBrowserManager::makeWithBackingDataFile(other).ok()) << text;
    }

    EXPECT_EQ(store->websiteNameProvider(), nullptr);
    auto provider = std::make_shared<FixedNameProvider>();
    saved->setWebsiteNameProvider(provider);
    EXPECT_EQ(store->websiteNameProvider(), provider) << "read from the saved-account store on every call";
    // Takes the provider away again, which shows that the account store does not keep the earlier
    // answer.
    saved->setWebsiteNameProvider(nullptr);
    EXPECT_EQ(store->websiteNameProvider(), nullptr);
}

// Without a provider installed on the saved-account store, the account store answers the
// process's own: made once where the process shows the password manager's service names (so
// each case runs in a child), none where it does not.
TEST_F(AccountStoreTest, WithoutAnInstalledProviderTheProcesssOwnAnswers) {
    // In this style the child starts the test program afresh and runs this test up to the checked
    // statement, so it does not inherit threads in an unknown state from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto asked = [this](bool showsNames) {
        // The setting belongs to the process. It is changed in the child alone, so the tests after
        // this one are not affected.
        KRTSavedAccountStore::setShouldCurrentProcessShowPasswordManagerServiceNames(showsNames);
        auto first = store->websiteNameProvider();
        // The exit code carries the result out of the child: 20 for no provider, 10 when a second
        // call gives the same object, 30 when it gives another. _Exit ends the child without
        // running destructors or exit handlers.
        std::_Exit(!first ? 20 : first == store->websiteNameProvider() ? 10 : 30);
    };
    EXPECT_EXIT(asked(true), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(asked(false), ::testing::ExitedWithCode(20), "");
}

// The saved-account store is the consumer of the provider installed on it: it registers before
// having the provider prewarm, tells its observers of every change of names as a change of the
// store, and unregisters from a provider it lets go.
TEST_F(AccountStoreTest, TheSavedAccountStoreConsumesItsWebsiteNameProvider) {
    // Writes down what the saved-account store asks of it, in order, so that the registration can
    // be checked step by step.
    struct Provider : KRTSavedAccountStoreWebsiteNameProvider {
        std::shared_ptr<KRTSavedAccountStoreWebsiteNameConsumer> consumer;
        std::vector<std::string> calls;
        std::optional<std::string> knownWebsiteNameForDomain(const std::string&, bool) override { return std::nullopt; }
        // Notes whether a consumer was there at the time. That is what shows that registering came
        // before prewarming.
        void prewarm() override { calls.push_back(consumer ? "prewarm with consumer" : "prewarm without consumer"); }
        void setWebsiteNameConsumer(std::shared_ptr<KRTSavedAccountStoreWebsiteNameConsumer> c, std::function<void()> completion) override {
            // Letting go is the same call with a null consumer, so a provider must expect null
            // here.
            consumer = std::move(c);
            calls.push_back(consumer ? "consumer" : "no consumer");
            if (completion) completion();
        }
    };
    int changes = 0;
    auto heard = outside::NotificationCenter::defaultCenter().addObserver(std::string(KRTSavedAccountStoreDidChangeNotification), saved.get(),
                                                                         nullptr, [&](const outside::Notification&) { ++changes; });
    auto first = std::make_shared<Provider>();
    saved->setWebsiteNameProvider(first);
    // Installing the same provider again must do nothing, or the list of calls below would have
    // four entries.
    saved->setWebsiteNameProvider(first);
    EXPECT_EQ(first->calls, (std::vector<std::string>{"consumer", "prewarm with consumer"})) << "installed once";
    ASSERT_TRUE(first->consumer);
    first->consumer->knownWebsiteNamesDidChange();
    first->consumer->knownWebsiteNamesDidChangeOnDomains({"shop.example.com"});
    // One notification for the general change and one for the change on named domains. Both are
    // heard before run(), so they are posted within the calls.
    EXPECT_EQ(changes, 2);

    auto second = std::make_shared<Provider>();
    // The replaced provider is still held by the test, so it can be seen to have lost its
    // consumer.
    saved->setWebsiteNameProvider(second);
    EXPECT_EQ(first->consumer, nullptr) << "the replaced provider tells no one";
    EXPECT_TRUE(second->consumer);
    saved->setWebsiteNameProvider(nullptr);
    EXPECT_EQ(second->consumer, nullptr);
    // Runs the work that the two change notifications have queued before the fixture is taken
    // down.
    run();
}

// Where the process shows the password manager's service names, a new account store installs
// the process's provider on a saved-account store that has none (each case in a child).
TEST_F(AccountStoreTest, WhereTheProcessShowsServiceNamesTheSavedAccountStoreGetsTheProcesssProvider) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto installed = [this](bool showsNames) {
        KRTSavedAccountStore::setShouldCurrentProcessShowPasswordManagerServiceNames(showsNames);
        // The store is made after the setting, because the provider is installed when an account
        // store is made. The fixture's own store came too early for it.
        auto appStore = VXAccountStore::make(saved);
        const auto provider = saved->websiteNameProvider();
        // Code 10 needs the saved-account store and the account store to give the same object; 30
        // would mean that each has one of its own.
        std::_Exit(!provider ? 20 : provider == appStore->websiteNameProvider() ? 10 : 30);
    };
    EXPECT_EXIT(installed(true), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(installed(false), ::testing::ExitedWithCode(20), "");
}

TEST_F(AccountStoreTest, ASecondSaveBeforeAReloadReplacesTheFirst) {
    std::vector<std::string> announced;
    auto sub = store->newAccountPublisher().subscribe([&](const std::string& id) { announced.push_back(id); });
    store->beginIgnoringAccountStoreChangeNotifications();
    std::optional<VXAccount> first, second;
    // No reload comes between the two saves. There is room for one new account waiting to be
    // announced, so Ben takes Ann's place.
    store->saveAccount(request("ann", "ann.example"), [&](auto a) { first = a; });
    store->saveAccount(request("ben", "ben.example"), [&](auto a) { second = a; });
    run();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(announced.empty());
    store->endIgnoringAccountStoreChangeNotifications();
    run();
    // Both accounts were stored and are listed; what the second save replaced was the first one's
    // announcement, not the account.
    EXPECT_EQ(store->accounts.get().size(), 2u);
    EXPECT_EQ(announced, std::vector<std::string>{second->id()}) << "only the later save is announced";
    // Another reload must not announce Ben again: the waiting entry is used up by the
    // announcement.
    store->reloadAccounts();
    run();
    EXPECT_EQ(announced.size(), 1u) << "announced once";
}

namespace {

// Records changes the way a writing operation's completion does, from wherever the test
// calls it.
class RecordingAccountStore : public VXAccountStore {
public:
    static std::shared_ptr<RecordingAccountStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        // The constructor is private, so make_shared cannot be used. start() is called once a
        // shared_ptr owns the store.
        std::shared_ptr<RecordingAccountStore> store(new RecordingAccountStore(std::move(saved)));
        store->start();
        return store;
    }
    using VXAccountStore::setPendingModification;

private:
    explicit RecordingAccountStore(std::shared_ptr<KRTSavedAccountStore> saved) : VXAccountStore(std::move(saved), nullptr) {}
};

}  // namespace

TEST_F(AccountStoreTest, AChangeRecordedWhileOneIsAnnouncedIsAnnouncedNext) {
    save("ann", "ann.example");
    save("ben", "ben.example");
    auto recording = RecordingAccountStore::make(saved);
    run();
    // The id comes from the fixture's store. It is the same in the second one, because ids follow
    // from the saved account and both stores read the same records.
    auto ann = *recording->account(store->accounts.get()[0].id());
    auto ben = *recording->account(store->accounts.get()[1].id());
    std::vector<std::string> announced;
    auto sub = recording->accountUpdatedPublisher().subscribe([&](const VXAccountUpdate& update) {
        announced.push_back(update.oldAccount.id());
        // Another change completes while the first is being announced.
        if (announced.size() == 1) recording->setPendingModification(VXAccountUpdate{ben, ben});
    });
    // The old and the new account are the same here. An update needs no real difference to be
    // announced, and the test looks at the ids alone.
    recording->setPendingModification(VXAccountUpdate{ann, ann});
    recording->reloadAccounts();
    run();
    // The change recorded meanwhile is not announced in the same reload. It waits for the next
    // one, which is started below.
    ASSERT_EQ(announced, std::vector<std::string>{ann.id()});
    recording->reloadAccounts();
    run();
    EXPECT_EQ(announced, (std::vector<std::string>{ann.id(), ben.id()})) << "the change recorded meanwhile is not lost";
}

TEST_F(AccountStoreTest, SmallerWritesReachTheSavedAccountStore) {
    // A refused save: the saved-account store's reason.
    save("amy", "amy.example");
    struct Refusal {
        const char* name;
        VXSaveAccountRequest request;
        KRTSavedAccountStoreSaveUserErrorCode code;
    };
    // Each request has one thing wrong with it, so the code shows which rule refused it: an
    // existing account, no password or no usable site.
    const Refusal refusals[] = {
        {"the same user on the same site", request("amy", "amy.example"), KRTSavedAccountStoreSaveUserErrorCode::ExistingAccount},
        {"no password", VXSaveAccountRequest{.username = "bob", .userTypedWebsite = "bob.example"}, KRTSavedAccountStoreSaveUserErrorCode::EmptyPassword},
        {"no website", request("bob", "not a website"), KRTSavedAccountStoreSaveUserErrorCode::InvalidSite},
    };
    for (const auto& r : refusals) {
        auto status = store->canSaveAccount(r.request);
        ASSERT_FALSE(status) << r.name;
        EXPECT_EQ(status.error().domain, KRTSavedAccountStoreSaveUserErrorDomain) << r.name;
        EXPECT_EQ(status.error().code, static_cast<std::int64_t>(r.code)) << r.name;
    }
    EXPECT_TRUE(store->canSaveAccount(request("bob", "bob.example"))) << "a new user is welcome";

    // A copy used for its id. The account in the store is replaced by each of the writes below.
    auto amy = store->accounts.get().at(0);
    // Looks the record up again at every call. Records are replaced and not changed, so a pointer
    // kept from before a write would still show the old state.
    auto current = [&] { return store->account(amy.id())->savedAccount(); };
    // Each write completes only once the saved-account store has it, and a reload shows it.
    auto generator = KRTTOTPGenerator::fromKeyData(outside::Data(20, 0x42), outside::Date::now(), 30, 6, 0, std::nullopt,
                                                   std::nullopt, std::nullopt);
    ASSERT_TRUE(generator);
    bool done = false;
    store->saveTOTPGenerator(*generator, amy.savedAccount(), [&] { done = true; });
    // Nothing has been written when the call returns. This would fail if the completion were
    // called too early.
    EXPECT_FALSE(done);
    run();
    EXPECT_TRUE(done);
    EXPECT_EQ(current()->totpGenerators().size(), 1u);
    EXPECT_EQ(store->accountsWithTOTPGenerators.get().size(), 1u);

    done = false;
    store->addAdditionalSite("amy-shop.example", *store->account(amy.id()), [&] { done = true; });
    EXPECT_FALSE(done);
    run();
    EXPECT_TRUE(done);
    EXPECT_EQ(current()->additionalSites(), std::vector<std::string>{"amy-shop.example"});

    // Demonstration data is left alone.
    VXAccount::MockData mock;
    mock.user = "mock";
    done = false;
    store->addAdditionalSite("mock.example", VXAccount(mock), [&] { done = true; });
    run();
    // There is no record to add the site to, but the completion still runs, so a caller waiting
    // for it is not left hanging.
    EXPECT_TRUE(done);

    bool added = false;
    // Added through the saved-account store itself, so that there is some history for clearHistory
    // to remove.
    saved->addAccountHistoryItem(KRTSavedAccountPasswordHistoryItem{outside::Date::now(), "Old-Password-1"}, current(),
                                 [&](KRTSavedAccountPtr) { added = true; });
    run();
    ASSERT_TRUE(added);
    ASSERT_FALSE(current()->historyItems().empty());
    EXPECT_FALSE(current()->historyItems().back().identifier().empty()) << "the store names each history record it adds";
    done = false;
    store->clearHistory(current(), [&] { done = true; });
    EXPECT_FALSE(done);
    run();
    EXPECT_TRUE(done);
    EXPECT_TRUE(current()->historyItems().empty());
}

TEST_F(AccountStoreTest, ItemSearchOffersAccountsForTheirAssociatedDomains) {
    KRTAutoFillQuirksManager::Tables tables;
    // Makes the two domains one group. No saved account is at "bank.example", so the search for
    // "bank" can find "zed" only by way of this group.
    tables.associatedDomains = {{"shop2.example", "bank.example"}};
    auto associated = VXAccountStore::make(saved, std::make_shared<KRTAutoFillQuirksManager>(tables));
    // The fixture's helpers work on `store`, so from here on the accounts are saved through the
    // store with the associated domains.
    store = associated;
    save("zed", "shop2.example");
    save("bob", "other.example");
    auto manager = VXItemStoreManager::make(associated, VXWiFiNetworksStoreTestAccess::make({}));
    run();
    ASSERT_EQ(manager->items.get().size(), 2u);
    auto found = manager->filter(manager->items.get(), "bank");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].account()->userName(), "zed");
}

TEST(AccountStoreBulkDelete, CredentialTypesChosenPerAccount) {
    // Builds accounts in memory, with no store at all: the function under test decides from the
    // account and the number of accounts alone.
    auto record = [](bool recoveryKey, std::optional<std::string> password, bool siwz) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = "id";
        f.user = "u";
        f.password = std::move(password);
        f.isDiskwardRecoveryKey = recoveryKey;
        if (siwz) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user"}, "Service"};
        f.protectionSpaces = {outside::marrowin::ProtectionSpace{"site.example", 443, "https", ""}};
        return VXAccount(KRTSavedAccount::make(std::move(f)));
    };
    auto recoveryKey = record(true, "Key-1234", false);
    auto bareKey = record(true, std::nullopt, false);
    auto login = record(false, "Pw-1234-abcd", false);
    auto siwz = record(false, std::nullopt, true);
    ASSERT_EQ(siwz.credentialTypes(), KRTSavedAccountCredentialTypeSignInWithZantic);
    struct Case {
        const char* name;
        const VXAccount* account;
        std::size_t count;
        std::optional<KRTSavedAccountCredentialTypes> types;
    };
    // A recovery key is deleted when it is the only account chosen and has its password. Among
    // others it gets no types, whether the count is 2 or 5, and the sign-in-service account
    // follows the same rule on its count. A login gets its types in a group of five too.
    const Case cases[] = {
        {"a recovery key alone", &recoveryKey, 1, recoveryKey.credentialTypes()},
        {"a recovery key among others", &recoveryKey, 5, std::nullopt},
        {"a recovery key among one other", &recoveryKey, 2, std::nullopt},
        {"a recovery key without its password", &bareKey, 1, std::nullopt},
        {"a login", &login, 5, 3},
        {"a sign-in-service account alone", &siwz, 1, 3},
        {"a sign-in-service account among others", &siwz, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VXAccountStore::credentialTypesToDeleteInBulk(*c.account, c.count), c.types) << c.name;
    }
    // The first case compares the answer with the account's own types. This makes sure that those
    // include the recovery key, without which that case would show little.
    EXPECT_NE(recoveryKey.credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey, 0u);
}

TEST_F(AccountStoreTest, SecurityUpgradeMaintenanceReachesTheProcesssSessions) {
    using Task = KRTSavedAccountSecurityUpgradeTask;
    using S = Task::Status;
    const S succeeded = S::passwordFullyCommittedToVaultring(), failed = S::failureFullyCommittedToVaultring(KRTAutomaticPasswordChangeErrorCode{0}),
        queued = S::queued(), inProgress = S::inProgress(std::nullopt);
    // The upgrade store is shared by the whole process and may hold sessions of other tests, so
    // the sessions here get random ids and are looked up by them.
    auto& upgrades = *KRTSavedAccountSecurityUpgradeStore::shared();
    const std::string thisDevice = KRTDevice::currentDevice().userUniqueDeviceIdentifier();
    const std::string old = outside::UUID::random().uuidString(), open = outside::UUID::random().uuidString();
    // Both sessions are equally old. What saves one of them from being pruned is that its tasks
    // are unfinished, not its age.
    const auto longAgo = outside::dispatch::wallNow().addingSeconds(-86400.0 * 90);
    KRTGeneratedPassword::Fields fields;
    fields.password = "Unsaved-Generated-1";
    fields.generationDate = outside::dispatch::wallNow();
    const auto unsaved = KRTGeneratedPassword::make(fields);
    // Starts from a blank task, sets the account and the device, and then gives it its status
    // through the same update() that a running upgrade uses.
    auto task = [](std::string account, const S& status, std::optional<std::string> device) {
        auto made = security_upgrade_testing::TaskFields::blank();
        security_upgrade_testing::TaskFields::setSavedAccountUUID(made, std::move(account));
        security_upgrade_testing::TaskFields::setProcessingDeviceID(made, std::move(device));
        made.update(status);
        return made;
    };
    auto mine = task("mine", inProgress, thisDevice);
    // The password generated for the task in progress has not been saved in any account, so
    // marking the task as failed must not lose it.
    security_upgrade_testing::TaskFields::setGeneratedPassword(mine, unsaved);
    auto sessionOf = [&](const std::string& id, std::vector<Task> tasks) {
        return security_upgrade_testing::storedSession(KRTSavedAccountSecurityUpgradeSession::make(security_upgrade_testing::sessionID(id), {}, longAgo, ""), std::move(tasks));
    };
    security_upgrade_testing::addSession(upgrades, sessionOf(old, {task("a", succeeded, thisDevice)}));
    // Three unfinished tasks: one queued with no device yet, one in progress here and one in
    // progress on another device. The last must be left alone.
    security_upgrade_testing::addSession(upgrades, sessionOf(open, {task("pending", queued, std::nullopt), mine, task("theirs", inProgress, "another device")}));
    // Asks the store again at each call and returns null when the session is gone, which is how
    // pruning is seen.
    auto session = [&](const std::string& id) -> std::shared_ptr<KRTSavedAccountSecurityUpgradeSession> {
        for (auto& s : security_upgrade_testing::allSessions(upgrades)) {
            if (s->id() == security_upgrade_testing::sessionID(id)) return s;
        }
        return nullptr;
    };

    bool done = false;
    // Just prunes: the unfinished tasks keep their status until they are marked in the second step
    // below.
    store->performAutomaticSecurityUpgradeMaintenanceIfNeeded(true, false, [&] { done = true; });
    run();
    EXPECT_TRUE(done);
    EXPECT_FALSE(session(old)) << "an old finished session is pruned";
    ASSERT_TRUE(session(open)) << "an unfinished one stays";

    done = false;
    store->markUnprocessedAutomaticSecurityUpgradeTasksAsFailed([&] { done = true; });
    run();
    EXPECT_TRUE(done);
    const auto marked = session(open);
    ASSERT_TRUE(marked);
    std::vector<S> statuses;
    for (const auto& t : marked->upgradeTasks()) statuses.push_back(t.status());
    // In the order of the tasks: the queued one and this device's fail, the other device's stays
    // in progress.
    EXPECT_EQ(statuses, (std::vector<S>{failed, failed, inProgress})) << "another device's task is its own";
    auto& generated = *KRTGeneratedVorerodiDtore::sharedStore();
    const auto kept = generated.allUnexpiredGeneratedVorerodid();
    EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [&](const auto& p) { return p->isEqual(*unsaved); }))
        << "the unsaved generated password can still be found";
    // The generated passwords are shared by the process as well, so this one is taken out again
    // for the tests that follow.
    generated.removeGeneratedPassword(*unsaved);
}

TEST_F(AccountStoreTest, StoreGoneStopsListening) {
    const auto post = [] {
        outside::NotificationCenter::defaultCenter().post(std::string(KRTSavedAccountStoreDidChangeNotification));
    };
    // Other tests of this program may leave listeners of their own in the process: the store's
    // share of the work a change notification causes is what must go with it.
    post();
    // Measures how much work one notification causes while the store is there, as the amount to
    // compare with afterwards.
    const auto withStore = scheduler.runUntilIdle();
    std::weak_ptr<VXAccountStore> weak = store;
    store.reset();
    // Queued work could still hold the store, so the queue is drained before the weak pointer is
    // checked.
    run();
    EXPECT_TRUE(weak.expired()) << "nothing else keeps the store alive";
    post();
    EXPECT_LT(scheduler.runUntilIdle(), withStore) << "a change after the store is gone reaches it";
}

TEST_F(AccountStoreTest, SearchOrder) {
    save("zed", "shop2.example");
    save("amy", "shop10.example");
    save("bob", "other.example");
    struct Case {
        std::string query;
        std::vector<std::string> users;
    };
    // The first case shows the order: "shop2" comes before "shop10" because the numbers are
    // compared as numbers. Sorting by plain text would put "shop10" first, and sorting by user
    // name would put "amy" first.
    const Case cases[] = {
        {"shop", {"zed", "amy"}},
        {"other", {"bob"}},
        {"amy", {"amy"}},
        {"nothing-matches", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> users;
        for (const auto& a : store->filter(store->accounts.get(), c.query)) users.push_back(a.userName().value_or(""));
        EXPECT_EQ(users, c.users) << c.query;
    }
    auto withResults = store->filterWithSearchResults(store->accounts.get(), "shop");
    EXPECT_EQ(withResults.searchResults.size(), 2u);
    // A cancelled search finds nothing.
    EXPECT_TRUE(VXAccountStore::filter(store->accounts.get(), "shop", nullptr, [] { return true; }).accounts.empty());
    // Demonstration accounts never match.
    VXAccount::MockData mock;
    mock.user = "shop";
    mock.userVisibleDomain = "shop.example";
    // The user name and the domain both contain the query, so the account is left out for being
    // demonstration data and not for lack of a match.
    EXPECT_TRUE(store->filter({VXAccount(mock)}, "shop").empty());
}

TEST_F(AccountStoreTest, SearchOffersAccountsForTheirAssociatedDomains) {
    save("zed", "shop2.example");
    save("bob", "other.example");
    KRTAutoFillQuirksManager::Tables tables;
    tables.associatedDomains = {{"shop2.example", "bank.example"}};
    auto quirks = std::make_shared<KRTAutoFillQuirksManager>(tables);
    auto associated = VXAccountStore::make(saved, quirks);
    run();
    // One list of accounts serves all the cases, so a different result can come only from the
    // manager passed in.
    const auto accounts = store->accounts.get();
    auto users = [](const std::vector<VXAccount>& found) {
        std::vector<std::string> names;
        for (const auto& a : found) names.push_back(a.userName().value_or(""));
        return names;
    };
    struct Case {
        const char* name;
        std::shared_ptr<KRTAutoFillAssociatedDomainsManager> manager;
        std::vector<std::string> users;
    };
    // Neither site contains "bank". A match needs a group that ties "shop2.example" to
    // "bank.example", so without a manager, or with one that has no groups, nothing is found.
    const Case cases[] = {
        {"with the quirks' groups", quirks->associatedDomainsManager(), {"zed"}},
        {"without a manager", nullptr, {}},
        {"with no groups", KRTAutoFillQuirksManager(KRTAutoFillQuirksManager::Tables{}).associatedDomainsManager(), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(users(VXAccountStore::filter(accounts, "bank", c.manager).accounts), c.users) << c.name;
    }
    // The instance forms ask the store's quirks manager.
    EXPECT_EQ(users(associated->filter(accounts, "bank")), std::vector<std::string>{"zed"});
    auto withResults = associated->filterWithSearchResults(accounts, "bank");
    EXPECT_EQ(users(withResults.accounts), std::vector<std::string>{"zed"});
    // An account found through an associated domain has a search result of its own, like one found
    // by its site.
    EXPECT_EQ(withResults.searchResults.size(), 1u);
}

TEST_F(AccountStoreTest, SecurityTileRemembersZero) {
    auto tile = VXSecuritySourceTileModel::make(store);
    // The fixture's store has finished loading before the tile is made, so the tile starts with a
    // known count of zero.
    EXPECT_FALSE(tile->showsLoadingIndicator.get());
    EXPECT_TRUE(tile->isZeroLook());
    EXPECT_FALSE(tile->lastShowedZeroRecommendations.get()) << "loading alone changes nothing remembered";
    auto weak = save("ola", "ola.example", "password");
    // The tile follows the store by itself: the weak password counts as soon as the save has been
    // reloaded.
    EXPECT_EQ(tile->count.get(), 1);
    EXPECT_EQ(tile->symbolName(), "exclamationmark");
    EXPECT_FALSE(tile->lastShowedZeroRecommendations.get());

    // A breach found for the account raises its warning to high priority.
    std::optional<bool> added;
    store->debugAddPasswordBreachResult(*store->account(weak.id()), [&](bool a) { added = a; });
    run();
    ASSERT_EQ(added, true);
    EXPECT_EQ(store->highPrioritySecurityRecommendations().size(), 1u);

    // Deletes the one account with a warning, so the count falls back to zero.
    store->deleteCredentialTypes(3, *store->account(weak.id()), [] {});
    run();
    EXPECT_EQ(tile->count.get(), 0);
    // The look is remembered when the count drops to zero after a warning was shown. At the start
    // the count was zero as well, but nothing was remembered.
    EXPECT_TRUE(tile->lastShowedZeroRecommendations.get());
    // Also written to the defaults, which is where a new tile model finds it.
    EXPECT_TRUE(lumora_boolForKey(*vx_defaults(), "SecurityTileLastShowedZeroRecommendations", false));
    // The next launch starts from the remembered look.
    EXPECT_TRUE(VXSecuritySourceTileModel::make(store)->lastShowedZeroRecommendations.get());
}

TEST_F(AccountStoreTest, ItemStoreManagerRoutesDeletion) {
    VXWiFiNetwork home;
    home.id = {"net-1"};
    home.ssid = "Home";
    auto wifi = VXWiFiNetworksStoreTestAccess::make({home});
    auto manager = VXItemStoreManager::make(store, wifi);
    auto rho = save("rho", "rho.example");
    save("sam", "sam.example");
    EXPECT_TRUE(manager->hasLoadedItems.get());
    // Two accounts and one network in a single list.
    EXPECT_EQ(manager->items.get().size(), 3u);

    auto found = manager->filter(manager->items.get(), "rho");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].account()->id(), rho.id());

    bool done = false;
    // The ids are of different kinds and one is unknown. Each goes to the store it belongs to, and
    // the unknown one must not keep the completion from being called.
    manager->deleteItemIDs({VXItem::ID::account(rho.id()), VXItem::ID::wifi({"net-1"}), VXItem::ID::account("unknown")},
                           [&] { done = true; });
    run();
    EXPECT_TRUE(done);
    // Sam's account is left; both the other account and the network are gone.
    EXPECT_EQ(manager->items.get().size(), 1u);
    EXPECT_FALSE(manager->item(VXItem::ID::account(rho.id())));
    // The account can still be recovered, so it was deleted in the normal way and not for good.
    // The network does not appear in this list.
    EXPECT_EQ(store->recentlyDeletedAccounts.get().size(), 1u);
}
