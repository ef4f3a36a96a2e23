/*
 * Exercises the saved-account store against real files in temporary directories: saving, changing,
 * deleting, grouping, matching, merging, loading and listing. The fixture opens one store with
 * polling off, and a test scheduler drives its queued work and its clock, so a write is finished
 * once the scheduler has run idle. Further stores opened on the same directory stand for other
 * processes or for a restart and show what reached the file. Passwords saved through the fixture's
 * helper are collected on the way, and tear-down searches the captured log for them.
 */
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <span>

#include "Outside/Base/NotificationCenter.h"
#include "Outside/Base/UUID.h"
#include "Outside/Dispatch/Subscription.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Passkeys/KRTPasskeyStore.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountContext.h"
#include "Outside/Marrowin/SavedAccounts/Tests/Helpers/SavedAccountRecordWriter.h"
#include "Outside/Marrowin/Support/KRTAutoFillAssociatedDomainsManager.h"
#include "Outside/Testing/DatabaseDamage.h"
#include "Outside/Testing/ScopedTimeZone.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/Vaultring/VaultringError.h"

using namespace std::chrono_literals;

namespace {

// One store per test on a temporary directory of its own, plus two helpers that hide the
// asynchronous calls: each starts a request, runs the scheduler until nothing is left to do and
// hands back what the completion received. The directory starts empty, so a test sees just the
// accounts it makes itself.
class SavedAccountStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sink is installed before the store opens, so what is logged while opening is
        // captured and searched for secrets as well.
        outside::log::setSinkForTesting([this](const outside::log::Record& r) { logLines.push_back(r.message); });
        store = open();
        // No sender is named, so notifications of other stores on the same directory arrive here
        // too, and the object's address tells which store posted each one.
        token = outside::NotificationCenter::defaultCenter().addObserver(
            std::string(KRTSavedAccountStoreDidChangeNotification), nullptr, nullptr,
            [this](const outside::Notification& n) { senders.push_back(n.object); });
    }
    void TearDown() override {
        // The sink captures `this`, so it is taken out before the fixture's members go away.
        outside::log::setSinkForTesting(nullptr);
        for (const auto& line : logLines) {
            // This runs after each test, so a test that handles a password without going through
            // save() has to add it to `secrets` itself; otherwise that password could appear in
            // the log unnoticed.
            for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << "log line shows a secret: " << line;
        }
    }

    // A zero poll interval turns off the look for outside changes, so a store opened this way sees
    // another store's write only when something else makes it look, such as a write of its own.
    // Tests of the timer pass an interval, for example 250ms, and advance the scheduler by it.
    std::shared_ptr<KRTSavedAccountStore> open(outside::dispatch::Duration poll = 0ns) {
        KRTSavedAccountStore::Options options;
        options.directory = dir.path();
        options.externalChangePollInterval = poll;
        auto s = KRTSavedAccountStore::makeWithOptions(options);
        // EXPECT rather than ASSERT, because a fatal assertion can stand only in a function
        // returning void. After a failed open the caller gets null.
        EXPECT_TRUE(s) << (s ? "" : s.error().debugDescription());
        return s ? *s : nullptr;
    }

    // Saves one login and waits for the answer. A refused save gives null and is no failure here,
    // so tests can expect either outcome; what is checked is that the completion ran at all. The
    // password goes to `secrets` before the call, so that a message logged while saving is covered
    // too.
    KRTSavedAccountPtr save(const std::string& user, const std::string& password, const std::string& site,
                            std::optional<std::string> group = std::nullopt) {
        secrets.push_back(password);
        KRTSavedAccountPtr saved;
        bool called = false;
        store->saveUser(user, password, site, std::nullopt, std::nullopt, group, std::nullopt, [&](KRTSavedAccountPtr a) {
            saved = std::move(a);
            called = true;
        });
        scheduler.runUntilIdle();
        EXPECT_TRUE(called);
        return saved;
    }

    // Runs any call that takes an account completion: the caller's lambda passes `done` on to the
    // store. A null result means either that the completion got null or that it never ran, so a
    // test that must tell the two apart needs a flag of its own, as save() has. Completions
    // without an account are adapted by a lambda that calls done(nullptr).
    template <typename Call>
    KRTSavedAccountPtr run(Call call) {
        KRTSavedAccountPtr result;
        call([&](KRTSavedAccountPtr a) { result = std::move(a); });
        scheduler.runUntilIdle();
        return result;
    }

    // Another store on the same file gives the account this note while this store does not look
    // (as another process writing just before this store's write lock); that store.
    std::shared_ptr<KRTSavedAccountStore> noteElsewhere(const KRTSavedAccountPtr& account, std::string text) {
        // Opened before this store stops looking, so the other store starts from the file as it is
        // and can find the account by its identifier.
        auto other = open();
        // The setting stays on when this returns: a caller that wants this store to see the note
        // has to turn it off again and run the scheduler.
        store->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(true);  // no look before the writes that follow
        scheduler.runUntilIdle();
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        // The request carries the other store's own record, found by identifier, so the change is
        // made entirely on that side and this store's snapshot keeps the state from before the
        // note.
        request->setSavedAccount(other->savedAccountForUniqueIdentifier(account->uniqueIdentifier()));
        request->notesEntry = std::move(text);
        EXPECT_TRUE(run([&](auto done) { other->changeSavedAccountWithRequest(request, done); }));
        return other;
    }

    // An account without a user name shows as an empty string, so the list keeps one entry for
    // each account and its positions still line up with the accounts.
    std::vector<std::string> users(const std::vector<KRTSavedAccountPtr>& list) {
        std::vector<std::string> out;
        for (auto& a : list) out.push_back(a->user().value_or(""));
        return out;
    }

    // Declaration order is construction order, and destruction runs backwards: the store goes
    // before the directory it has open, and both go before the scheduler that runs its queues. A
    // new member that needs the scheduler belongs below it.
    outside::dispatch::TestScheduler scheduler{outside::Date{800000000}};
    outside::testing::TemporaryDirectory dir;
    std::shared_ptr<KRTSavedAccountStore> store;
    outside::Subscription token;
    // Sender addresses in order of arrival, one entry per notification; tests compare them with a
    // store's address or count them.
    std::vector<const void*> senders;
    std::vector<std::string> logLines;
    std::vector<std::string> secrets;
};

}  // namespace

TEST_F(SavedAccountStoreTest, SavesAreSortedPersistedAndAnnounced) {
    ASSERT_TRUE(save("zoe", "Pw-Zoe-1", "b.example"));
    ASSERT_TRUE(save("adam", "Pw-Adam-1", "b.example"));
    ASSERT_TRUE(save("mia", "Pw-Mia-1", "https://a.example:8443/login"));
    // Three saves give three notifications, each with this store as its object.
    EXPECT_EQ(senders, (std::vector<const void*>(3, store.get())));
    EXPECT_EQ(users(store->savedAccounts()), (std::vector<std::string>{"mia", "adam", "zoe"}));
    auto mia = store->savedAccounts().front();
    EXPECT_EQ(mia->protectionSpaces().front().port, 8443);
    EXPECT_EQ(*mia->password(), "Pw-Mia-1");
    EXPECT_TRUE(store->persistentIdentifierForSavedAccount(mia).has_value());

    // A second store on the directory reads the file afresh, so equality here covers what was
    // stored and not just what the first store has in memory.
    auto reopened = open();
    auto again = reopened->savedAccounts();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(users(again), (std::vector<std::string>{"mia", "adam", "zoe"}));
    EXPECT_TRUE(again.front()->isEqual(*mia));
    EXPECT_EQ(reopened->savedAccountForUniqueIdentifier(mia->uniqueIdentifier())->password(), mia->password());
}

TEST_F(SavedAccountStoreTest, RefusedSavesSayWhy) {
    auto existing = save("alice", "Pw-Alice-1", "example.com");
    using Code = KRTSavedAccountStoreSaveUserErrorCode;
    struct Case {
        std::string user, password, site;
        std::optional<std::string> group;
        std::optional<Code> refusal;
    };
    // canSaveUser answers without storing, so the rows do not influence each other: each is judged
    // against the one account saved above. An account is in the way when user, site and group all
    // agree, hence alice on example.com is refused as a personal login but allowed in group-1, and
    // a subdomain counts as another site.
    const Case cases[] = {
        {"alice", "x", "example.com", std::nullopt, Code::ExistingAccount},
        {"alice", "x", "https://example.com/other/page", std::nullopt, Code::ExistingAccount},
        {"alice", "x", "example.com", "group-1", std::nullopt},
        {"bob", "x", "example.com", std::nullopt, std::nullopt},
        {"alice", "x", "other.example.com", std::nullopt, std::nullopt},
        {"alice", "", "fresh.example", std::nullopt, Code::EmptyPassword},
        {"alice", "x", "not a site", std::nullopt, Code::InvalidSite},
        {"alice", "x", "", std::nullopt, Code::InvalidSite},
        {"alice", "x", "nodots", std::nullopt, Code::InvalidSite},
        {"alice", "x", "ftp://example.org", std::nullopt, Code::InvalidSite},
        {"alice", "x", "localhost:3000", std::nullopt, std::nullopt},
        {"alice", "x", "example.com.", std::nullopt, Code::ExistingAccount},
        {"alice", "x", "bank.", std::nullopt, Code::InvalidSite},
        {"alice", "x", ".example.com", std::nullopt, Code::InvalidSite},
    };
    for (const auto& c : cases) {
        auto status = store->canSaveUser(c.user, c.password, c.site, std::nullopt, std::nullopt, c.group);
        // ASSERT, because the error is read next and is there only for a refusal; going on after a
        // wrong answer would read an error that does not exist.
        ASSERT_EQ(status.ok(), !c.refusal.has_value()) << c.site;
        if (c.refusal) {
            EXPECT_TRUE(status.error().is(KRTSavedAccountStoreSaveUserErrorDomain, static_cast<std::int64_t>(*c.refusal))) << c.site;
        }
    }
    // The refusal names the account in the way through the error's user info, so a caller can look
    // it up by its identifier.
    auto conflict = store->canSaveUser("alice", "x", "example.com", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(*conflict.error().userInfo.at(std::string(KRTSavedAccountStoreConflictingSavedAccountKey)).asString(),
              existing->uniqueIdentifier());
    // The numbers the password manager's sheets compare: 1 an invalid website, 2 a conflicting account.
    EXPECT_TRUE(conflict.error().is(KRTSavedAccountStoreSaveUserErrorDomain, 2));
    EXPECT_TRUE(store->canSaveUser("alice", "x", "not a site", std::nullopt, std::nullopt, std::nullopt).error().is(KRTSavedAccountStoreSaveUserErrorDomain, 1));
    EXPECT_FALSE(save("alice", "Pw-Other", "example.com")) << "a refused save completes with nothing";
    EXPECT_EQ(store->savedAccounts().size(), 1u);
}

// The queued save and the blocking one answer alike.
TEST_F(SavedAccountStoreTest, ANewLoginsCompletionCarriesTheRefusalOrTheAccount) {
    // alice on example.com is the account that the conflict rows run into in both rounds.
    auto existing = save("alice", "Pw-Alice-1", "example.com");
    ASSERT_TRUE(existing);
    bool blocking = false;
    // One entry point for both kinds of save, switched by `blocking`, which it captures by
    // reference, so the loop below can change the flag between rounds. The queued kind has its
    // answer only after the scheduler has run; the blocking kind returns it directly.
    auto saveLogin = [&](KRTSavedAccountStore::NewLogin login) {
        if (!login.password.empty()) secrets.push_back(login.password);
        if (blocking) return store->saveLoginSync(std::move(login));
        std::optional<outside::Result<KRTSavedAccountPtr>> answer;
        store->saveLogin(std::move(login), [&](outside::Result<KRTSavedAccountPtr> r) { answer = std::move(r); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(answer.has_value()) << "the completion never ran";
        // If the completion never ran, an error is returned in place of the empty optional's
        // value, so the caller's checks report a failed save instead of reading something that is
        // not there.
        return answer.value_or(outside::Error("test", 0));
    };
    using Code = KRTSavedAccountStoreSaveUserErrorCode;
    struct Case {
        KRTSavedAccountStore::NewLogin login;
        Code refusal;
        const char* reason;
    };
    const Case cases[] = {
        {{.user = "alice", .password = "Pw-X-1", .userTypedSite = "https://example.com/login"}, Code::ExistingAccount,
         "An account with this user name already exists for this website."},
        {{.user = "bob", .password = "Pw-X-2", .userTypedSite = "not a site"}, Code::InvalidSite, "The website is not valid."},
        {{.user = "bob", .password = "Pw-X-3", .userTypedSite = "ftp://example.org"}, Code::InvalidSite, "The website is not valid."},
        {{.user = "bob", .password = "", .userTypedSite = "fresh.example"}, Code::EmptyPassword, "The password is empty."},
    };
    // Both rounds work on the same store, so the second starts with the account the first one
    // saved. The expected counts and the user name below depend on the round for that reason.
    for (const bool waits : {false, true}) {
        blocking = waits;
        SCOPED_TRACE(blocking ? "blocking" : "queued");
        for (const auto& c : cases) {
            EXPECT_FALSE(store->canSaveLogin(c.login).ok()) << c.login.userTypedSite;
            auto answer = saveLogin(c.login);
            ASSERT_FALSE(answer.ok()) << c.login.userTypedSite;
            EXPECT_TRUE(answer.error().is(KRTSavedAccountStoreSaveUserErrorDomain, static_cast<std::int64_t>(c.refusal))) << c.login.userTypedSite;
            EXPECT_EQ(answer.error().localizedDescription(), c.reason);
        }
        // The first row is asked once more to check that the refusal names alice's account here
        // too, as it does when canSaveUser answers.
        auto conflict = saveLogin(cases[0].login);
        ASSERT_FALSE(conflict.ok());
        EXPECT_EQ(*conflict.error().userInfo.at(std::string(KRTSavedAccountStoreConflictingSavedAccountKey)).asString(),
                  existing->uniqueIdentifier());
        // The first round has alice alone, so 1; the second also has bob from the first round, so
        // 2. The refused saves above must not have added to either number.
        EXPECT_EQ(store->savedAccounts().size(), blocking ? 2u : 1u) << "a refused save stored something";

        // Each field lands where its name says; empty notes count as none.
        const std::string user = blocking ? "carol" : "bob";
        // The user differs between the rounds because shop.example already has bob in the second
        // one, and saving him again would be refused as a conflict.
        auto saved = saveLogin({.user = user, .password = "Pw-" + user + "-1", .userTypedSite = "shop.example", .customTitle = "Shop",
                                .notesEntry = "", .additionalSites = std::vector<std::string>{"app.shop.example"}});
        ASSERT_TRUE(saved.ok()) << saved.error().debugDescription();
        EXPECT_EQ((*saved)->user(), user);
        EXPECT_EQ((*saved)->customTitle(), std::optional<std::string>("Shop"));
        EXPECT_EQ((*saved)->notesEntry(), std::nullopt);
        EXPECT_EQ((*saved)->additionalSites(), std::vector<std::string>{"app.shop.example"});
        EXPECT_EQ(store->savedAccounts().size(), blocking ? 3u : 2u);
        EXPECT_TRUE(store->savedAccountForUniqueIdentifier((*saved)->uniqueIdentifier())) << "the snapshot shows the save at once";
    }

    // The blocking code save answers with the account as stored, or nothing without one.
    const auto code = *KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP");
    // `existing` is the record from the first save. The code has to end up on the stored account
    // with that identifier, which the lookup below checks apart from the returned record.
    auto withCode = store->saveTOTPGeneratorSync(code, existing);
    ASSERT_TRUE(withCode);
    ASSERT_EQ(withCode->totpGenerators().size(), 1u);
    EXPECT_EQ(withCode->totpGenerators()[0].keyData(), code.keyData());
    EXPECT_EQ(store->savedAccountForUniqueIdentifier(existing->uniqueIdentifier())->totpGenerators().size(), 1u);
    EXPECT_FALSE(store->saveTOTPGeneratorSync(code, nullptr));
}

// One request changes password, title and code together. The store answers with a new record
// object and leaves the old one as it was, so a reader that holds `original` keeps a consistent
// view; the unchanged identifier ties the two together.
TEST_F(SavedAccountStoreTest, AChangeMakesANewRecordAndTheRequestCarriesIt) {
    auto original = save("alice", "Pw-Old-1", "example.com");
    secrets.push_back("Pw-New-2");
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(original);
    request->password = "Pw-New-2";
    request->customTitle = "Mail";
    request->totpGenerator = KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP");
    ASSERT_TRUE(request->hasChanges());
    EXPECT_TRUE(store->canChangeSavedAccountWithRequest(*request));
    auto changed = run([&](auto done) { store->changeSavedAccountWithRequest(request, done); });
    ASSERT_TRUE(changed);

    EXPECT_EQ(*original->password(), "Pw-Old-1") << "the old record object never changes";
    EXPECT_NE(changed.get(), original.get());
    EXPECT_FALSE(changed->isEqual(*original));
    EXPECT_EQ(changed->uniqueIdentifier(), original->uniqueIdentifier());
    EXPECT_EQ(request->savedAccount(), changed) << "the request carries the new values";
    EXPECT_EQ(*changed->password(), "Pw-New-2");
    EXPECT_EQ(changed->effectiveTitle(), "Mail");
    // The title and the code changed as well, yet a single item is recorded, for the password
    // alone.
    ASSERT_EQ(changed->historyItems().size(), 1u);
    EXPECT_EQ(changed->historyItems()[0].type(), KRTSavedAccountSidecarHistoryItemTypePasswordChanged);
    EXPECT_EQ(changed->historyItems()[0].password, "Pw-New-2") << "the change records the new password";
    EXPECT_EQ(changed->historyItems()[0].oldPassword, std::optional<std::string>("Pw-Old-1")) << "and the one it replaced";
    EXPECT_FALSE(changed->historyItems()[0].identifier().empty()) << "the store names each history record it adds";
    EXPECT_EQ(open()->savedAccountForUniqueIdentifier(original->uniqueIdentifier())->historyItems(), changed->historyItems())
        << "the old password is stored with the change";
    // The list of accounts with codes has to follow the change too, not just the record found by
    // identifier.
    EXPECT_EQ(store->savedAccountsWithTOTPGenerators().size(), 1u);
    // The request now carries the stored record, whose values equal the wanted ones, so nothing is
    // left to change.
    EXPECT_FALSE(request->hasChanges());

    // Clearing completes without an account, so its callback is adapted to `done`; the null that
    // run() returns is expected and not looked at. The effect is read from the store instead.
    run([&](auto done) { store->clearSavedAccountHistory(changed, [done] { done(nullptr); }); });
    EXPECT_TRUE(store->savedAccountForUniqueIdentifier(original->uniqueIdentifier())->historyItems().empty());

    // A stale record in a request changes the current one.
    auto stale = std::make_shared<KRTSavedAccountChangeRequest>();
    // `original` still holds the old password, but the request asks only for a note. The store
    // applies that to its current record, so "Pw-New-2" stays; writing the request's record back
    // whole would bring "Pw-Old-1" back.
    stale->setSavedAccount(original);
    stale->notesEntry = "note";
    auto afterStale = run([&](auto done) { store->changeSavedAccountWithRequest(stale, done); });
    ASSERT_TRUE(afterStale);
    EXPECT_EQ(*afterStale->password(), "Pw-New-2");
}

// Both accounts are saved by this user, and a change request then marks alice's as contributed by
// another participant, which a plain save does not do. An account without such a mark counts as
// the user's own.
TEST_F(SavedAccountStoreTest, AChangeMarksWhoContributedAGroupsAccountAndOnlyTheUsersOwnGoHome) {
    auto theirs = save("alice", "Pw-Theirs-1", "shop.example", "family");
    auto mine = save("bob", "Pw-Mine-1", "shop.example", "family");
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(theirs);
    request->originalContributorParticipantID = "participant-2";
    ASSERT_TRUE(request->hasChanges());
    EXPECT_NE(request->description().find("contributor"), std::string::npos);
    auto marked = run([&](auto done) { store->changeSavedAccountWithRequest(request, done); });
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->originalContributorParticipantID(), std::optional<std::string>("participant-2"));
    EXPECT_FALSE(request->hasChanges());
    // No member list is set up in this test: the participant can be found in the group because an
    // account there now carries the identifier.
    EXPECT_TRUE(store->hasPersonWithParticipantID("participant-2", "family"));

    // Moves home what the user contributed: bob's account loses its group, while alice's stays in
    // "family" because of the mark, although this user saved it.
    bool moved = false;
    store->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID("family", false,
                                                                                            [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(moved);
    EXPECT_EQ(store->savedAccountForUniqueIdentifier(mine->uniqueIdentifier())->sharedGroupID(), std::nullopt);
    EXPECT_EQ(store->savedAccountForUniqueIdentifier(theirs->uniqueIdentifier())->sharedGroupID(),
              std::optional<KRTSavedAccount::GroupID>(KRTSavedAccount::GroupID{"family"}));

    // An empty identifier makes the current user the contributor again.
    auto cleared = std::make_shared<KRTSavedAccountChangeRequest>(*request);
    // An unset field asks for no change, so taking the mark away needs a value of its own, the
    // empty string. The copied request already points at the marked record.
    cleared->originalContributorParticipantID = "";
    auto unmarked = run([&](auto done) { store->changeSavedAccountWithRequest(cleared, done); });
    ASSERT_TRUE(unmarked);
    EXPECT_TRUE(unmarked->isCurrentUserOriginalContributor());
}

TEST_F(SavedAccountStoreTest, TheCleanUpAfterLeavingAGroupTakesAwayOnlyTheOtherMembersCopiesOfIt) {
    auto theirs = save("alice", "Pw-Theirs-1", "shop.example", "family");
    auto mine = save("bob", "Pw-Mine-1", "shop.example", "family");
    auto elsewhere = save("carol", "Pw-Other-1", "shop.example", "friends");
    // Both of these get the mark of another contributor, so that only the group tells them apart:
    // the copy in "family" has to go and the one in "friends" has to stay.
    for (const auto& account : {theirs, elsewhere}) {
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(account);
        request->originalContributorParticipantID = "participant-2";
        ASSERT_TRUE(run([&](auto done) { store->changeSavedAccountWithRequest(request, done); }));
    }
    bool moved = false;
    // The move and the clean-up are queued back to back and the scheduler runs once for both, so
    // the order of the calls is what brings bob's account home before its group is cleaned.
    store->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID("family", false, [&](bool ok) { moved = ok; });
    // Two levels of optional: the outer one tells whether the completion ran, the inner one
    // whether it brought an error. The first check below needs the outer one set, the second needs
    // the inner one empty.
    std::optional<std::optional<outside::Error>> cleaned;
    store->recordGroupIdentifierForExitCleanup("family", [&](std::optional<outside::Error> error) { cleaned = error; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(moved);
    ASSERT_TRUE(cleaned);
    EXPECT_FALSE(*cleaned);
    EXPECT_FALSE(store->savedAccountForUniqueIdentifier(theirs->uniqueIdentifier())) << "another member's copy of the group left";
    EXPECT_EQ(store->savedAccountForUniqueIdentifier(mine->uniqueIdentifier())->sharedGroupID(), std::nullopt);
    EXPECT_TRUE(store->savedAccountForUniqueIdentifier(elsewhere->uniqueIdentifier())) << "another group's accounts stay";
}

// Each row makes one edit to a fresh request on alice's record, and each must be refused twice: by
// the question beforehand and by the change itself, which then answers null.
TEST_F(SavedAccountStoreTest, RefusedChangesChangeNothing) {
    auto alice = save("alice", "Pw-A", "example.com");
    // bob on the same site is needed for the row that renames alice to him.
    save("bob", "Pw-B", "example.com");
    struct Case {
        const char* name;
        std::function<void(KRTSavedAccountChangeRequest&)> fill;
    };
    // alice has nothing but a password, so emptying it would leave an account without any
    // credential. The invalid site shows that a change is held to the same rule for websites as a
    // new save.
    const Case cases[] = {
        {"no account", [](auto& r) { r.setSavedAccount(nullptr); }},
        {"user taken on the site", [](auto& r) { r.user = "bob"; }},
        {"invalid site", [](auto& r) { r.sites = std::vector<std::string>{"not a site"}; }},
        {"only credential emptied", [](auto& r) { r.password = ""; }},
    };
    for (const auto& c : cases) {
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(alice);
        c.fill(*request);
        EXPECT_FALSE(store->canChangeSavedAccountWithRequest(*request)) << c.name;
        EXPECT_FALSE(run([&](auto done) { store->changeSavedAccountWithRequest(request, done); })) << c.name;
    }
    // Comparing with the first record shows that none of the refused requests left a trace, not
    // even a partly applied one.
    EXPECT_TRUE(store->savedAccountForUniqueIdentifier(alice->uniqueIdentifier())->isEqual(*alice));
}

// Takes one account through the stages of Recently Deleted: out of the main list, back again, in
// once more, and gone when the period is over. Time passes only as the scheduler advances, so each
// stage can be placed exactly.
TEST_F(SavedAccountStoreTest, RecentlyDeletedRecoveryAndExpiry) {
    auto login = save("alice", "Pw-A", "example.com");
    // This step adds a note and no further credential, so the account still has just its password.
    // The note is there to show that recovery brings back the whole record.
    auto withPasskey = run([&](auto done) {
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(login);
        request->notesEntry = "has notes";
        store->changeSavedAccountWithRequest(request, done);
    });
    // Asking for a type the account lacks beside one it has is allowed: the password is moved and
    // the passkey type has no effect.
    auto deleted = run([&](auto done) {
        store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey,
                                                    withPasskey, done);
    });
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->isRecentlyDeleted());
    EXPECT_TRUE(store->savedAccounts().empty());
    ASSERT_EQ(store->allRecentlyDeletedSavedAccounts()->size(), 1u);

    auto recovered = run([&](auto done) { store->recoverRecentlyDeletedSavedAccount(deleted, done); });
    ASSERT_TRUE(recovered);
    EXPECT_FALSE(recovered->isRecentlyDeleted());
    EXPECT_EQ(*recovered->notesEntry(), "has notes");
    EXPECT_EQ(store->savedAccounts().size(), 1u);
    EXPECT_FALSE(run([&](auto done) { store->recoverRecentlyDeletedSavedAccount(recovered, done); }))
        << "only a recently deleted account can be recovered";

    run([&](auto done) { store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword, recovered, done); });
    // With a period of N days the clock first stops at N - 1, where the account must still be
    // there. The 48 hours after that bring it to N + 1, past the end however the last day is
    // counted.
    scheduler.advance(std::chrono::hours(24) * (KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays() - 1));
    EXPECT_EQ(open()->allRecentlyDeletedSavedAccounts()->size(), 1u) << "kept until the period is over";
    scheduler.advance(std::chrono::hours(48));
    // The expired account goes when a store opens and its queued work has run, hence the idle run
    // before the check. The store opened after that must find the file itself without the account.
    auto later = open();
    scheduler.runUntilIdle();
    EXPECT_TRUE(later->allRecentlyDeletedSavedAccounts()->empty()) << "removed for good after the period";
    EXPECT_TRUE(open()->allRecentlyDeletedSavedAccounts()->empty());
}

// The period is counted in days of the user's calendar: an account deleted at 11:30 the day
// before clocks go forward is gone at noon thirty days later, which is not 30 x 86,400 seconds.
TEST_F(SavedAccountStoreTest, RecentlyDeletedAccountsExpireAfterCalendarDays) {
    // Fixes the calendar that the day count uses. In a zone whose clocks do not change in these
    // thirty days, counting days and counting seconds would agree, and the test could not tell
    // them apart.
    outside::testing::ScopedTimeZone berlin("Europe/Berlin");
    auto login = save("alice", "Pw-A", "example.com");
    // To 27 March 2027, 10:30 UTC: 11:30 in Berlin, the day before its clocks go forward.
    const outside::Date deletion = outside::Date::fromUnixSeconds(1806143400);
    // Advances by the distance from the scheduler's present time to the target, so the fixture's
    // starting date does not matter as long as it lies before the deletion.
    scheduler.advance(std::chrono::duration_cast<outside::dispatch::Duration>(
        std::chrono::duration<double>(deletion.secondsSince(outside::dispatch::wallNow()))));
    ASSERT_TRUE(run([&](auto done) { store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword, login, done); }));
    // To 26 April, 10:00 UTC: noon in Berlin, thirty calendar days and half an hour later, and
    // half an hour short of 30 x 86,400 seconds.
    scheduler.advance(std::chrono::hours(24) * 30 - std::chrono::minutes(30));
    // Counted in seconds, the account would have half an hour left at this moment. Counted in
    // calendar days, its thirty days ended at 11:30 Berlin time, so at noon it is already due.
    auto later = open();
    scheduler.runUntilIdle();
    EXPECT_TRUE(later->allRecentlyDeletedSavedAccounts()->empty());
}

// Moving and removing are different ways out of the list: a removed credential leaves no entry in
// Recently Deleted. When the credential removed was the only one, the account itself goes.
TEST_F(SavedAccountStoreTest, RemovingCredentials) {
    auto login = save("alice", "Pw-A", "example.com");
    EXPECT_FALSE(run([&](auto done) {
        store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePasskey, login, done);
    })) << "types the account lacks move nothing";
    EXPECT_TRUE(store->savedAccountForUniqueIdentifier(login->uniqueIdentifier())->isEqual(*login));
    EXPECT_TRUE(store->allRecentlyDeletedSavedAccounts()->empty());

    run([&](auto done) { store->removeCredentialTypes(KRTSavedAccountCredentialTypePassword, login, [done] { done(nullptr); }); });
    EXPECT_TRUE(store->savedAccounts().empty());
    EXPECT_TRUE(store->allRecentlyDeletedSavedAccounts()->empty());
    EXPECT_TRUE(open()->savedAccounts().empty()) << "gone from the file too";
}

// A finding is stored inside the account's record, so it has to give the record a new revision,
// reach the file and compare equal after it has been read back.
TEST_F(SavedAccountStoreTest, AutomaticPasswordChangeFindingsAreKeptWithTheAccount) {
    auto login = save("alice", "Pw-A", "example.com");
    EXPECT_FALSE(login->automaticSecurityUpgradeInfo());
    const KRTAutomaticSecurityUpgradeInfo found{true, KRTAutomaticPasswordChangeErrorCode{104}, outside::Date{900000000}};
    auto changed = run([&](auto done) { store->saveAutomaticSecurityUpgradeInfo(found, login, done); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->automaticSecurityUpgradeInfo(), found);
    EXPECT_FALSE(changed->isEqual(*login)) << "a new revision of the record";
    EXPECT_EQ(open()->savedAccountForUniqueIdentifier(login->uniqueIdentifier())->automaticSecurityUpgradeInfo(), found)
        << "kept in the file";
    // A record made here was never saved, so the store has nothing to attach the finding to and
    // answers null.
    EXPECT_FALSE(run([&](auto done) {
        store->saveAutomaticSecurityUpgradeInfo(found, KRTSavedAccount::make(KRTSavedAccount::Fields{}), done);
    })) << "an account the store does not hold";
}

// The accounts are laid out for conflicts: alice exists on example.com both personally and in
// "family", so the personal one cannot follow into that group, while "friends" has no alice and
// bob meets no other bob in "family".
TEST_F(SavedAccountStoreTest, MovingBetweenGroups) {
    auto personal = save("alice", "Pw-A", "example.com");
    save("alice", "Pw-G", "example.com", "family");
    auto other = save("bob", "Pw-B", "other.example");
    struct Case {
        KRTSavedAccountPtr account;
        std::optional<std::string> target;
        bool allowed;
    };
    const Case cases[] = {
        {personal, "family", false},  // the group has alice on that site
        {personal, std::nullopt, false},  // already personal
        {personal, "friends", true},
        {other, "family", true},
    };
    // All questions come before the moves, because asking changes nothing. The two moves after
    // them then repeat one allowed row and one refused row for real.
    for (const auto& c : cases) EXPECT_EQ(store->_canMoveSavedAccount(c.account, c.target), c.allowed);

    bool moved = false;
    store->_moveSavedAccount(other, "family", [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(moved);
    // The order goes by site, example.com before other.example, and not by when the accounts
    // joined the group.
    EXPECT_EQ(users(store->savedAccountsForGroupID({"family"})), (std::vector<std::string>{"alice", "bob"}));
    // `moved` is still true from the move before, so finding it false below shows that this
    // completion ran and reported the refusal.
    store->_moveSavedAccount(personal, "family", [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    EXPECT_FALSE(moved);
}

TEST_F(SavedAccountStoreTest, MatchingCriteria) {
    save("alice", "Pw-1", "login.example.com");
    save("bob", "Pw-2", "www.example.com");
    save("carol", "Pw-3", "example.org");
    // The marker stands for the page's own host but is no login, so it must not turn up among the
    // matches below, where alice is the one exact match.
    KRTSavedAccountPtr never = run([&](auto done) {
        store->saveNeverSaveMarkerForProtectionSpace({"login.example.com", 443, "https", ""}, done);
    });
    ASSERT_TRUE(never);
    EXPECT_EQ(store->savedAccountsWithNeverSaveMarker().size(), 1u);
    auto url = *outside::URL::parse("https://login.example.com/signin");

    struct Case {
        KRTSavedAccountMatchOptions options;
        KRTStringQuery query;
        std::vector<std::string> exact, potential;
    };
    // Option 1 gives exact matches alone and 3 adds the potential ones. The query then filters
    // both lists by user name: type 1 ignores case and finds bob for "BOB", type 0 compares
    // exactly and does not, and type 2 takes "al" as the start of "alice".
    const Case cases[] = {
        {1, KRTStringQuery::queryThatMatchesEverything(), {"alice"}, {}},
        {3, KRTStringQuery::queryThatMatchesEverything(), {"alice"}, {"bob"}},
        {3, KRTStringQuery("BOB", 1), {}, {"bob"}},
        {3, KRTStringQuery("BOB", 0), {}, {}},
        {3, KRTStringQuery("al", 2), {"alice"}, {}},
    };
    for (const auto& c : cases) {
        auto result = store->savedAccountsMatchingCriteria(KRTSavedAccountMatchCriteria(url, c.options, c.query, nullptr, std::nullopt));
        std::vector<std::string> exact, potential;
        for (auto& m : result.exactMatches) exact.push_back(*m.savedAccount->user());
        for (auto& m : result.potentialMatches) potential.push_back(*m.savedAccount->user());
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(potential, c.potential);
    }
    // This lookup compares the password as well, so the right user with a wrong password finds
    // nothing.
    EXPECT_TRUE(store->savedAccountForURL(url, "alice", "Pw-1"));
    EXPECT_FALSE(store->savedAccountForURL(url, "alice", "Pw-wrong"));
    // The asynchronous form has no answer until the scheduler has run. Left unset, this would mean
    // that no result came.
    std::optional<KRTSavedAccountMatchResult> async;
    store->savedAccountsMatchingCriteria(KRTSavedAccountMatchCriteria::criteriaForExactFQDNPasswordMatchesOfURL(url),
                                         [&](std::optional<KRTSavedAccountMatchResult> r) { async = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(async);
    EXPECT_EQ(async->matchesForPasswordAutoFill().size(), 1u);
}

// A page match reads keys the store keeps beside its records: made at the first match, they
// follow every write after it (a new account, sites changed, a deletion, a batch written at once).
TEST_F(SavedAccountStoreTest, MatchesFollowEveryWriteAfterTheFirstMatch) {
    // alice matches the page from the start and bob does not. The changes below move them out of
    // the page's domain and into it, so each check differs from the one before for a known reason.
    auto alice = save("alice", "Pw-1", "login.example.com");
    auto bob = save("bob", "Pw-2", "example.org");
    ASSERT_TRUE(alice && bob);
    const auto url = *outside::URL::parse("https://login.example.com/");
    using Matches = std::pair<std::vector<std::string>, std::vector<std::string>>;
    // Asks the same question each time, options 3 with every user name, so a difference between
    // two calls comes from the writes between them. Potential matches are sorted because their
    // order is not under test; the exact ones never hold more than one name here.
    const auto matched = [&]() -> Matches {
        auto result = store->savedAccountsMatchingCriteria(
            KRTSavedAccountMatchCriteria(url, 3, KRTStringQuery::queryThatMatchesEverything(), nullptr, std::nullopt));
        Matches out;
        for (auto& m : result.exactMatches) out.first.push_back(*m.savedAccount->user());
        for (auto& m : result.potentialMatches) out.second.push_back(*m.savedAccount->user());
        std::sort(out.second.begin(), out.second.end());
        return out;
    };
    // Takes the store's current record by identifier, because the account passed in may date from
    // before an earlier change: alice's sites are changed twice through the record her first save
    // returned.
    const auto changeSites = [&](const KRTSavedAccountPtr& account, std::vector<std::string> sites) {
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(store->savedAccountForUniqueIdentifier(account->uniqueIdentifier()));
        request->sites = std::move(sites);
        EXPECT_TRUE(run([&](auto done) { store->changeSavedAccountWithRequest(request, done); }));
    };
    // This match has to come before the writes. Keys made only after them would be right from the
    // start, and the checks below would not show whether they are kept up to date.
    EXPECT_EQ(matched(), Matches({"alice"}, {}));

    auto carol = save("carol", "Pw-3", "www.example.com");
    EXPECT_EQ(matched(), Matches({"alice"}, {"carol"})) << "a new account";
    // The mixed case in "shop.Example.com" also checks that domains are compared without regard to
    // case.
    changeSites(bob, {"example.org", "shop.Example.com"});
    EXPECT_EQ(matched(), Matches({"alice"}, {"bob", "carol"})) << "a second site on the page's domain";
    changeSites(alice, {"alice.example.net"});
    EXPECT_EQ(matched(), Matches({}, {"bob", "carol"})) << "a site moved off the domain";
    EXPECT_TRUE(run([&](auto done) { store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword, carol, done); }));
    EXPECT_EQ(matched(), Matches({}, {"bob"})) << "a deleted account";

    std::vector<KRTSavedAccountStore::AccountWrite> writes;
    for (int i = 0; i < 10; ++i) {
        // The first two writes give s0.example.com and s1.example.com on the page's domain; 2 to 9
        // give sites such as other2.example, which must not match. So ten writes add just two
        // names.
        const std::string site = i < 2 ? "s" + std::to_string(i) + ".example.com" : "other" + std::to_string(i) + ".example";
        secrets.push_back("Pw-batch-" + std::to_string(i));
        writes.push_back({.login = KRTSavedAccountStore::NewLogin{.user = "dave" + std::to_string(i), .password = secrets.back(),
                                                                   .userTypedSite = site}});
    }
    std::optional<outside::Result<KRTSavedAccountStore::AccountWriteAnswers>> answers;
    store->writeSavedAccounts(writes, [&](auto a) { answers = std::move(a); });
    scheduler.runUntilIdle();
    // Two things are needed before the matches are compared: the callback ran, and the batch as a
    // whole was written.
    ASSERT_TRUE(answers && *answers);
    EXPECT_EQ(matched(), Matches({}, {"bob", "dave0", "dave1"})) << "a batch written at once";
    changeSites(alice, {"login.example.com"});
    EXPECT_EQ(matched(), Matches({"alice"}, {"bob", "dave0", "dave1"})) << "back on the page's host";
}

// Criteria for an app find the accounts saved for it, whatever their websites.
TEST_F(SavedAccountStoreTest, AppCriteriaFindTheAccountsSavedForTheApp) {
    // Builds the address an app is stored under. The accounts are tied to their apps by an
    // additional site, since all four share the website example.com and could not be told apart by
    // it.
    const auto appSite = [](const char* id) { return KRTSavedAccountAppURL::appURLForAppID(id, std::nullopt)->absoluteString(); };
    const std::pair<const char*, const char*> accounts[] = {
        {"alice", "TEAM.com.example.Mail"}, {"bob", "TEAM.com.example.Mail"}, {"carol", "TEAM.com.example.Other"}};
    for (const auto& [user, app] : accounts) {
        auto saved = save(user, std::string("Pw-") + user, "example.com");
        ASSERT_TRUE(saved);
        // No completion is passed, which the call allows; the write is queued and takes effect
        // when the scheduler next runs.
        store->addAdditionalSite(appSite(app), saved, nullptr);
    }
    save("dave", "Pw-dave", "example.com");
    scheduler.runUntilIdle();
    struct Case {
        KRTStringQuery query;
        std::vector<std::string> exact;
    };
    // carol is saved for another app and dave for none, so neither may appear although they share
    // the website. The query filters by user as it does for pages: "ALICE" matches with type 1 and
    // not with type 0.
    const Case cases[] = {
        {KRTStringQuery::queryThatMatchesEverything(), {"alice", "bob"}},
        {KRTStringQuery("ALICE", 1), {"alice"}},
        {KRTStringQuery("ALICE", 0), {}},
    };
    for (const auto& c : cases) {
        auto result = store->savedAccountsMatchingCriteria(
            KRTSavedAccountMatchCriteria::criteriaForAppIdentifier("TEAM.com.example.Mail", KRTSavedAccountMatchOptionAssociatedDomains, c.query));
        std::vector<std::string> exact;
        for (auto& m : result.exactMatches) exact.push_back(*m.savedAccount->user());
        std::sort(exact.begin(), exact.end());
        EXPECT_EQ(exact, c.exact);
        EXPECT_TRUE(result.potentialMatches.empty());
    }
}

// A group of one company's domains shares credentials: an account of another domain of the
// group is a potential match when the criteria ask for associated domains and bring the groups.
TEST_F(SavedAccountStoreTest, AccountsOfAssociatedDomainsArePotentialMatchesWhenAskedFor) {
    // alice shares the page's domain, bob sits on the other domain of the group and carol is
    // outside both. Nobody is saved for login.example.com itself, so there is no exact match in
    // any row.
    save("alice", "Pw-1", "shop.example.com");
    save("bob", "Pw-2", "www.example.net");
    save("carol", "Pw-3", "example.org");
    // "Example.com" is written with a capital to check that the group's domains are compared
    // without regard to case.
    auto groups = std::make_shared<KRTAutoFillAssociatedDomainsManager>(std::vector<std::vector<std::string>>{{"Example.com", "example.net"}});
    auto url = *outside::URL::parse("https://login.example.com/");
    struct Case {
        const char* name;
        KRTSavedAccountMatchOptions options;
        std::shared_ptr<KRTAutoFillAssociatedDomainsManager> groups;
        std::vector<std::string> potential;
    };
    // The options differ in two parts: 19 = 16 + 3 asks for the page's domain and the groups, 17 =
    // 16 + 1 for the groups without the domain, and 3 for the domain without the groups. Asking
    // for groups without handing any over adds nothing to the domain's matches.
    const Case cases[] = {
        {"domain and groups", 19, groups, {"alice", "bob"}},
        {"groups only", 17, groups, {"bob"}},
        {"groups not asked for", 3, groups, {"alice"}},
        {"no groups given", 19, nullptr, {"alice"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = store->savedAccountsMatchingCriteria(
            KRTSavedAccountMatchCriteria(url, c.options, KRTStringQuery::queryThatMatchesEverything(), c.groups, std::nullopt));
        std::vector<std::string> potential;
        for (auto& m : result.potentialMatches) potential.push_back(*m.savedAccount->user());
        std::sort(potential.begin(), potential.end());
        EXPECT_TRUE(result.exactMatches.empty());
        EXPECT_EQ(potential, c.potential);
    }
}

// A match is exact only if the port agrees as well as the host. dave, saved on 8443, is exact for
// that port and merely potential for 443 or 9000 on the same host; erin on 8080 behaves the same
// way over http.
TEST_F(SavedAccountStoreTest, ServicesOnOtherPortsOfAHostAreKeptApart) {
    save("dave", "Pw-4", "https://forum.example.com:8443");
    save("erin", "Pw-5", "http://old.example.org:8080/login");
    save("fred", "Pw-6", "https://plain.example.net");
    std::vector<std::string> addresses;
    // An account's address keeps what tells services apart and drops the rest: ports 8443 and 8080
    // stay, the path /login goes, and https on its usual port is written without a number.
    for (const auto& a : store->savedAccounts()) {
        for (const auto& url : a->siteURLStrings()) addresses.push_back(url);
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"https://forum.example.com:8443", "http://old.example.org:8080",
                                                    "https://plain.example.net"}));
    struct Case {
        const char* url;
        std::vector<std::string> exact, potential;
    };
    const Case cases[] = {
        {"https://forum.example.com:8443/thread", {"dave"}, {}},
        {"https://forum.example.com/", {}, {"dave"}},
        {"https://forum.example.com:9000/", {}, {"dave"}},
        {"http://old.example.org:8080/", {"erin"}, {}},
        {"http://old.example.org/", {}, {"erin"}},
        // The default ports of both protocols name the same service, as before.
        {"http://plain.example.net/", {"fred"}, {}},
        {"https://plain.example.net:443/", {"fred"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto result = store->savedAccountsMatchingCriteria(KRTSavedAccountMatchCriteria(
            *outside::URL::parse(c.url), 3, KRTStringQuery::queryThatMatchesEverything(), nullptr, std::nullopt));
        std::vector<std::string> exact, potential;
        for (auto& m : result.exactMatches) exact.push_back(*m.savedAccount->user());
        for (auto& m : result.potentialMatches) potential.push_back(*m.savedAccount->user());
        EXPECT_EQ(exact, c.exact);
        EXPECT_EQ(potential, c.potential);
    }
}

// With createIfNeeded off, opening a directory that does not exist still succeeds: the store is
// empty, reports no error and leaves the disk as it was.
TEST_F(SavedAccountStoreTest, AReaderCreatesNoStoreAndNoKey) {
    outside::testing::TemporaryDirectory empty;
    // A path below the temporary directory that nothing has made, so if it exists afterwards the
    // reader must have created it.
    const auto directory = empty.path() / "vaultring";
    KRTSavedAccountStore::Options options;
    options.directory = directory;
    options.externalChangePollInterval = 0ns;
    options.createIfNeeded = false;
    auto reader = KRTSavedAccountStore::makeWithOptions(options);
    ASSERT_TRUE(reader);
    EXPECT_TRUE((*reader)->savedAccounts().empty());
    EXPECT_FALSE((*reader)->openError());
    EXPECT_FALSE(std::filesystem::exists(directory)) << "nothing is made for a read";

    // Over an existing store, a reader sees its accounts.
    save("gina", "Pw-7", "reader.example.com");
    // createIfNeeded is still false here, now over a directory that has a store, so seeing the
    // account does not depend on being allowed to create anything.
    options.directory = dir.path();
    auto existing = KRTSavedAccountStore::makeWithOptions(options);
    ASSERT_TRUE(existing);
    EXPECT_EQ(users((*existing)->savedAccounts()), std::vector<std::string>{"gina"});
}

// The watcher looks once an hour and this test does not advance the clock, so its timer cannot be
// what finds alice: making the sources ready for the task has to bring the store up to date by
// itself.
TEST_F(SavedAccountStoreTest, ATaskRunAfterTheSourcesAreLoadedSeesWhatAnotherStoreWroteBeforeItsTimerLooks) {
    auto watcher = open(1h);
    save("alice", "Pw-A", "example.com");
    ASSERT_TRUE(watcher->savedAccounts().empty()) << "not before its timer looks";
    auto queue = outside::dispatch::Queue::makeSerial("com.zantic.test.loaded");
    // Optional, so that a task that never ran is told apart from one that ran and saw no accounts.
    std::optional<std::vector<std::string>> seen;
    watcher->performTaskEnsuringAllAccountSourcesAreLoadedOnQueue(queue, [&] {
        // The task has to run on the queue the caller named, which this checks from inside it.
        queue->assertCurrent();
        seen = users(watcher->savedAccounts());
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, std::vector<std::string>{"alice"});
}

// The saves go through the fixture's store, and the watcher learns of them only when its own timer
// fires, 250ms later by the scheduler's clock. It then posts a notification with itself as the
// object, after the one the saving store has posted.
TEST_F(SavedAccountStoreTest, AnotherStoreOnTheSameFileNoticesChanges) {
    auto watcher = open(250ms);
    std::vector<const void*> before = senders;
    save("alice", "Pw-A", "example.com");
    EXPECT_TRUE(watcher->savedAccounts().empty()) << "not before its timer looks";
    scheduler.advance(250ms);
    ASSERT_EQ(watcher->savedAccounts().size(), 1u);
    EXPECT_EQ(senders.back(), watcher.get());
    // Four more intervals of 250ms pass in the following second with nothing written, and a look
    // that finds no change must stay silent.
    const auto count = senders.size();
    scheduler.advance(1s);
    EXPECT_EQ(senders.size(), count) << "no notification without a change";
    // A second change elsewhere, and a third, are noticed as the first was.
    save("bob", "Pw-B", "example.org");
    // The later rounds show that the timer goes on after its first find, and that each look is
    // compared with the state of the last one.
    scheduler.advance(250ms);
    EXPECT_EQ(watcher->savedAccounts().size(), 2u) << "a second change elsewhere is not noticed";
    save("cy", "Pw-C", "example.net");
    scheduler.advance(250ms);
    EXPECT_EQ(watcher->savedAccounts().size(), 3u) << "a third change elsewhere is not noticed";
}

// Another store on the same file removing accounts (another process's pass taking a departed
// group's copies, say): this store's snapshot and its notification follow within its look,
// down to none left.
TEST_F(SavedAccountStoreTest, AnotherStoreOnTheSameFileRemovingAccountsIsFollowed) {
    // Two rounds: with ben in the store, ana's removal leaves one account; without him it leaves
    // none, the case where an empty result must still be taken for a change.
    for (const std::size_t kept : {std::size_t{1}, std::size_t{0}}) {
        SCOPED_TRACE(kept);
        // Clears what the round before left, so each round starts from an empty store. The list
        // comes from a newly opened store, because that shows what is in the file.
        for (const auto& a : open()->savedAccounts()) {
            // Passing the account's own credential types removes everything it has, and with that
            // the account itself.
            run([&](auto done) { store->removeCredentialTypes(a->credentialTypes(), a, [done] { done(nullptr); }); });
        }
        save("ana", "Pw-Ana-1", "shop.example", "group-1");
        if (kept) save("ben", "Pw-Ben-1", "own.example");
        auto watcher = open(250ms);
        ASSERT_EQ(watcher->savedAccounts().size(), kept + 1);
        // A further store does the removing, with a copy it has read itself, so the watcher can
        // learn of it only by looking at the file.
        auto elsewhere = open();
        auto copy = elsewhere->savedAccountsForGroupID({"group-1"}).front();
        run([&](auto done) { elsewhere->removeCredentialTypes(copy->credentialTypes(), copy, [done] { done(nullptr); }); });
        ASSERT_EQ(open()->savedAccounts().size(), kept) << "gone from the file";
        // Counted for the watcher alone, as the removing store posts notifications of its own. The
        // count is compared as a difference, since the watcher of the earlier round may have had
        // the same address.
        const auto heard = std::count(senders.begin(), senders.end(), watcher.get());
        scheduler.advance(250ms);
        EXPECT_EQ(watcher->savedAccounts().size(), kept);
        EXPECT_TRUE(watcher->savedAccountsForGroupID({"group-1"}).empty());
        EXPECT_FALSE(watcher->savedAccountForUniqueIdentifier(copy->uniqueIdentifier()));
        EXPECT_EQ(std::count(senders.begin(), senders.end(), watcher.get()), heard + 1);
    }
}

// Another connection's write landing between this store's look and its write lock (as when
// another process, or another store of this one on the same file, writes just then): a write to
// other records goes ahead, one to a record it changed is refused, and both are seen after.
TEST_F(SavedAccountStoreTest, AWriteElsewhereBetweenTheLookAndTheLockRefusesOnlyWhatItTouched) {
    auto alice = save("alice", "Pw-Alice-1", "alice.example");
    auto bob = save("bob", "Pw-Bob-1", "bob.example");
    // From here on this store does not look for outside changes: its snapshot has bob without the
    // note, while the file has him with it.
    noteElsewhere(bob, "bob's note from elsewhere");
    const auto note = [&](const std::shared_ptr<KRTSavedAccountStore>& on, const KRTSavedAccountPtr& account, std::string text) {
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(account);
        request->notesEntry = std::move(text);
        return run([&](auto done) { on->changeSavedAccountWithRequest(request, done); });
    };

    // What counts under the lock is the record being written, not the file as a whole: bob's
    // record changed elsewhere, alice's did not.
    auto changedAlice = note(store, alice, "alice's note");
    ASSERT_TRUE(changedAlice) << "a write elsewhere to another record does not refuse this one";
    EXPECT_FALSE(note(store, bob, "bob's stale note")) << "a record changed elsewhere is not overwritten";

    // Looking is allowed again and the run lets the store catch up; only after that can the reads
    // below show bob's note from elsewhere.
    store->setShouldIgnoreVaultringUpdatesDuringMaintenanceActivity(false);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->savedAccountForUniqueIdentifier(alice->uniqueIdentifier())->notesEntry().value_or(""), "alice's note");
    EXPECT_EQ(store->savedAccountForUniqueIdentifier(bob->uniqueIdentifier())->notesEntry().value_or(""), "bob's note from elsewhere");
    EXPECT_EQ(open()->savedAccountForUniqueIdentifier(alice->uniqueIdentifier())->notesEntry().value_or(""), "alice's note");
    // The store writes the record it now has.
    EXPECT_TRUE(note(store, store->savedAccountForUniqueIdentifier(bob->uniqueIdentifier()), "bob's later note"));
}

// Twenty saves and then a change of one account, so both records written once and a record written
// over are searched for in the files.
TEST_F(SavedAccountStoreTest, NoPasswordOrNoteIsReadableInTheStoreFiles) {
    for (int i = 0; i < 20; ++i) {
        save("user" + std::to_string(i) + "@mail.example", "Unique-Password-" + std::to_string(i), "site" + std::to_string(i) + ".example");
    }
    auto account = store->savedAccounts().front();
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(account);
    request->notesEntry = "Private-Note-Text";
    request->password = "Changed-Password-X";
    // The new password goes in through a request and not through save(), so it has to be added by
    // hand for the check of the log.
    secrets.push_back("Changed-Password-X");
    run([&](auto done) { store->changeSavedAccountWithRequest(request, done); });
    // The needles are the parts the values share, so one entry such as "Unique-Password-" covers
    // all twenty passwords. User names and a site are searched for as well, so it is not just the
    // passwords that must be unreadable.
    const std::vector<std::string> needles = {"Unique-Password-", "Private-Note-Text", "Changed-Password-X", "@mail.example",
                                              "site3.example"};
    // Goes through each file in the directory whatever its name, so any side file kept next to the
    // main one is covered too. Binary mode matters because the contents are no text.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        std::ifstream in(entry.path(), std::fstream::binary);
        std::string contents((std::istreambuf_iterator<char>(in)), {});
        for (const auto& n : needles) EXPECT_EQ(contents.find(n), std::string::npos) << n << " in " << entry.path();
    }
}

// A passkey handed over by another credential manager: its identifier as Base64 text, its
// handle as bytes; with a password account it joins that account.
TEST_F(SavedAccountStoreTest, SavePasskeyDecodesTheIdentifierAndJoinsAGivenPasswordAccount) {
    auto login = save("alice", "Pw-A", "example.com");
    // The handle goes in as bytes and is stored as Base64 text, which is why the check below
    // compares it with a string.
    const outside::Data handle{'h', 'i'};
    // No account to join is given, so the passkey becomes an account of its own. Its dates are the
    // ones handed over with it, not the time of the save.
    auto alone = run([&](auto done) {
        store->savePasskey("bob", "AQID", "example.org", handle, {9, 9, 9}, outside::Date{1000}, outside::Date{2000}, nullptr,
                           KRTSavedAccountStore::PasskeyLargeBlob{{5, 5}, 12}, std::nullopt, std::nullopt, done);
    });
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->passkeyCredentialID()->rawValue, "AQID");  // standard Base64 of 1, 2, 3
    EXPECT_EQ(alone->passkeyUserHandle(), "aGk=");
    EXPECT_EQ(alone->creationDate(), outside::Date{1000});
    EXPECT_EQ(alone->lastModifiedDate(), outside::Date{2000});
    // The size is the one handed over, 12, and is not taken from the two bytes of data beside it.
    EXPECT_EQ(alone->passkeyLargeBlobSize(), 12u);

    // `login` is alice's password account. The passkey is added to it, so the identifier stays the
    // same and the account then has both credential types.
    auto joined = run([&](auto done) {
        store->savePasskey("alice", "BAUG", "example.com", handle, {8}, outside::Date{1000}, outside::Date{1000}, login, std::nullopt,
                           std::nullopt, std::nullopt, done);
    });
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->uniqueIdentifier(), login->uniqueIdentifier());
    EXPECT_EQ(joined->credentialTypes(), KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey);

    EXPECT_FALSE(run([&](auto done) {
        store->savePasskey("carol", "not base64!", "example.net", handle, {7}, outside::Date{1}, outside::Date{1}, nullptr, std::nullopt,
                           std::nullopt, std::nullopt, done);
    })) << "an identifier that is no Base64 saves nothing";
}

// The record asks the store that holds it for its next record, also among several stores.
TEST_F(SavedAccountStoreTest, ARecordsCustomTitleIsWrittenByTheStoreThatHoldsIt) {
    // Two stores are alive here, so the record has to reach the one that holds it. Going to the
    // store made last would send alice's title to `other`, which does not know her.
    outside::testing::TemporaryDirectory elsewhere;
    KRTSavedAccountStore::Options options;
    options.directory = elsewhere.path();
    auto other = *KRTSavedAccountStore::makeWithOptions(options);
    auto account = save("alice", "Pw-A", "example.com");
    // The second argument asks for the store to be updated. With false nothing is stored, so
    // "Kept" does not show up when the account is looked up again.
    account->setCustomTitle("Kept", false);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->savedAccountForUniqueIdentifier(account->uniqueIdentifier())->customTitle(), std::nullopt) << "no update asked";
    account->setCustomTitle("Shop", true);
    scheduler.runUntilIdle();
    EXPECT_EQ(account->customTitle(), std::nullopt) << "the record itself stays";
    EXPECT_EQ(store->savedAccountForUniqueIdentifier(account->uniqueIdentifier())->customTitle(), "Shop");
    EXPECT_FALSE(other->savedAccountForUniqueIdentifier(account->uniqueIdentifier()));
}

TEST_F(SavedAccountStoreTest, APasskeysKeyAndPRFSecretAreReadFromTheStoresOwnPasskeyStore) {
    // The store lies in a directory of its own: its passkeys are there, not in the default one.
    const auto passkeys = store->passkeyStore();
    // Made directly in the passkey store, so no saved account refers to it; the export below has
    // to find the key by the credential identifier alone.
    auto created = passkeys->createPasskey("pat", "Pat", "example.com", {'p'}, KRTOngoingSharingGroupIDNone);
    ASSERT_TRUE(created);
    const auto id = KRTSavedAccount::passkeyCredentialIDWithBytes(created->credentialID);
    const auto key = passkeys->exportPrivateKey(created->credentialID);
    // Two things are checked: that the read succeeded, and that it brought a key. The bytes are
    // then what the saved-account store's export has to equal.
    ASSERT_TRUE(key && *key);
    const auto exported = store->exportPasskeyCredentialWithID(id);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->second, outside::Data((*key)->begin(), (*key)->end()));

    // A record made by hand and never saved. It points at the passkey only through its credential
    // identifier, which is enough for the question about PRF data.
    KRTSavedAccount::Fields f;
    f.user = "pat";
    f.passkeyCredentialID = id;
    const auto account = KRTSavedAccount::make(std::move(f));
    EXPECT_FALSE(store->savedAccountHasPasskeyPRFData(account));
    // The request for this value brings it into being: the question about PRF data is answered
    // with no before it and with yes after it.
    ASSERT_TRUE(passkeys->getCredRandomValue(created->credentialID, KRTOngoingSharingGroupIDNone, true, false));
    EXPECT_TRUE(store->savedAccountHasPasskeyPRFData(account));
}

// Follows one passkey with its extension data through a merge into a login and a later split. What
// belongs to the passkey has to move with it and stay with it, and the password part must not take
// a copy along.
TEST_F(SavedAccountStoreTest, PasskeysMergeIntoLoginsAndSplitOffWhenDeleted) {
    auto login = save("alice", "Pw-A", "example.com");
    // The bytes 9, 9, 9 are the private key; they are compared again after the split and after
    // reopening, so a key lost on the way would show.
    KRTSavedAccountStore::PasskeyToSave passkey{"alice", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3}), {"example.com"}, "handle", {9, 9, 9}, std::nullopt};
    passkey.largeBlob = outside::Data{6};
    passkey.prfCredRandomWithUV = outside::Data{7};
    passkey.prfCredRandomWithoutUV = outside::Data{8};
    auto passkeyAccount = run([&](auto done) { store->_saveUser(passkey, done); });
    ASSERT_TRUE(passkeyAccount);
    EXPECT_EQ(passkeyAccount->credentialTypes(), KRTSavedAccountCredentialTypePasskey);
    EXPECT_EQ(store->passkeys().size(), 1u);

    auto merged = run([&](auto done) { store->_mergeSavedAccountWithPasskey(passkeyAccount, login, done); });
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->credentialTypes(), KRTSavedAccountCredentialTypePassword | KRTSavedAccountCredentialTypePasskey);
    // What the passkey's extensions carried moves with it.
    EXPECT_EQ(merged->passkeyLargeBlob(), outside::Data{6});
    EXPECT_EQ(merged->passkeyPRFWithUV(), outside::Data{7});
    EXPECT_EQ(merged->passkeyPRFWithoutUV(), outside::Data{8});
    EXPECT_TRUE(store->savedAccountHasPasskeyPRFData(merged));
    EXPECT_EQ(store->savedAccounts().size(), 1u) << "the passkey account is gone";
    // The store no longer holds the record of the passkey account, so a second merge has no source
    // and answers null.
    EXPECT_FALSE(run([&](auto done) { store->_mergeSavedAccountWithPasskey(passkeyAccount, merged, done); })) << "merged only once";

    // Deleting only the password splits it off into Recently Deleted; the passkey stays.
    auto deleted = run([&](auto done) {
        store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword, merged, done);
    });
    ASSERT_TRUE(deleted);
    // The split needs a second identifier: the deleted password gets the new one, and the
    // remaining passkey account keeps the old one, so whoever holds that identifier still finds
    // the live account.
    EXPECT_NE(deleted->uniqueIdentifier(), merged->uniqueIdentifier());
    ASSERT_EQ(deleted->credentialTypes(), KRTSavedAccountCredentialTypePassword);
    EXPECT_EQ(deleted->password(), "Pw-A");
    auto remaining = store->savedAccountForUniqueIdentifier(merged->uniqueIdentifier());
    EXPECT_EQ(remaining->credentialTypes(), KRTSavedAccountCredentialTypePasskey);
    EXPECT_EQ(*remaining->passkeyPrivateKey(), (outside::Data{9, 9, 9}));
    EXPECT_FALSE(remaining->password());
    EXPECT_FALSE(deleted->passkeyLargeBlob());
    EXPECT_FALSE(deleted->passkeyPRFWithUV());

    // Both halves have to be in the file: one account in Recently Deleted and one live passkey
    // with its key.
    auto reopened = open();
    EXPECT_EQ(reopened->allRecentlyDeletedSavedAccounts()->size(), 1u);
    EXPECT_EQ(reopened->passkeys().size(), 1u);
    EXPECT_EQ(*reopened->passkeys().front()->passkeyPrivateKey(), (outside::Data{9, 9, 9}));
}

TEST_F(SavedAccountStoreTest, APasskeysLastUseIsRecordedOnItsOwnAccount) {
    using Passkey = KRTSavedAccountStore::PasskeyToSave;
    // Two passkeys alike in user, relying party and handle. They differ in credential identifier,
    // which the call below does not take, and in group, so the group has to decide which one gets
    // the date.
    auto mine = run([&](auto done) { store->_saveUser(Passkey{"alice", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1}), {"example.com"}, "aGFuZGxl", {9}, std::nullopt}, done); });
    auto shared = run([&](auto done) { store->_saveUser(Passkey{"alice", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{2}), {"example.com"}, "aGFuZGxl", {9}, "group-1"}, done); });
    ASSERT_TRUE(mine && shared);
    const auto context = KRTSavedAccountContext::defaultContext();
    const outside::Date used{800000500};

    // Each miss differs from the stored passkeys in one respect, the handle, the relying party or
    // the group, and a single difference must be enough for nothing to be written.
    struct Miss { const char* name; std::string handle; std::string relyingParty; std::optional<std::string> group; };
    for (const auto& miss : {Miss{"other user handle", "b3RoZXI=", "example.com", std::nullopt},
                             Miss{"other relying party", "aGFuZGxl", "example.org", std::nullopt},
                             Miss{"group nobody has", "aGFuZGxl", "example.com", "group-2"}}) {
        SCOPED_TRACE(miss.name);
        EXPECT_FALSE(run([&](auto done) { store->setLastUsedDate(used, miss.handle, miss.relyingParty, miss.group, context, done); }));
    }

    auto recorded = run([&](auto done) { store->setLastUsedDate(used, "aGFuZGxl", "example.com", "group-1", context, done); });
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->uniqueIdentifier(), shared->uniqueIdentifier());
    EXPECT_EQ(recorded->lastUsedDate(), used);
    EXPECT_EQ(recorded->lastModifiedDate(), shared->lastModifiedDate()) << "using a passkey does not modify it";
    EXPECT_FALSE(recorded->isEqual(*shared)) << "readers see a new record";
    // The twin without a group must stay without a date, though user, relying party and handle fit
    // it just as well.
    EXPECT_FALSE(store->savedAccountForUniqueIdentifier(mine->uniqueIdentifier())->lastUsedDate());
    EXPECT_EQ(open()->savedAccountForUniqueIdentifier(shared->uniqueIdentifier())->lastUsedDate(), used);

    // A passkey in Recently Deleted is not in use.
    ASSERT_TRUE(run([&](auto done) { store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePasskey, mine, done); }));
    // Asking without a group used to mean this personal passkey. Its record is still stored, but
    // being in Recently Deleted takes it out of the search.
    EXPECT_FALSE(run([&](auto done) { store->setLastUsedDate(used, "aGFuZGxl", "example.com", std::nullopt, context, done); }));
}

TEST_F(SavedAccountStoreTest, ContributionsToGroups) {
    save("alice", "Pw-A", "a.example", "family");
    save("bob", "Pw-B", "b.example", "family");
    save("carol", "Pw-C", "c.example", "friends");
    // The group has accounts, but the current user contributed them, so an unknown identifier
    // finds nobody. A missing identifier is answered with no as well and does not stand for the
    // current user.
    EXPECT_FALSE(store->hasPersonWithParticipantID("someone-else", "family"));
    EXPECT_FALSE(store->hasPersonWithParticipantID(std::nullopt, "family"));
    bool moved = false;
    // Both accounts of "family" are the user's own, so the group ends up empty; carol's account
    // belongs to another group and is not touched.
    store->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID("family", false, [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(moved);
    EXPECT_TRUE(store->savedAccountsForGroupID({"family"}).empty());
    EXPECT_EQ(store->savedAccountsForGroupID({"friends"}).size(), 1u);

    std::optional<std::uint64_t> count;
    store->fetchNumberOfPasswordAndPasskeySavedAccountsWithCompletion([&](auto n, auto) { count = n; });
    scheduler.runUntilIdle();
    // Moving changes the group and not the number of accounts, so all three are still counted.
    EXPECT_EQ(count, 3u);
    // The host is compared without regard to case, so "B.example" finds bob's account. The
    // password has to fit too: "Pw-A" is alice's and finds nothing for bob.
    EXPECT_TRUE(store->savedAccountWithAllMetadataForURLCredential("bob", "Pw-B", {"B.example", 443, "https", ""}));
    EXPECT_FALSE(store->savedAccountWithAllMetadataForURLCredential("bob", "Pw-A", {"b.example", 443, "https", ""}));
}

TEST_F(SavedAccountStoreTest, AWriteBuildsOnChangesMadeElsewhere) {
    auto account = save("alice", "Pw-A", "example.com");
    auto elsewhere = open();  // another process, in effect: its own connection, no timer
    secrets.push_back("Pw-From-Elsewhere");
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(elsewhere->savedAccounts().front());
    request->password = "Pw-From-Elsewhere";
    KRTSavedAccountPtr changedElsewhere;
    // The fixture's store hears nothing of this change: it has no timer, so it is one revision
    // behind when its own change begins.
    elsewhere->changeSavedAccountWithRequest(request, [&](KRTSavedAccountPtr a) { changedElsewhere = a; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(changedElsewhere);

    // This store still holds the old record; its note change must keep the new password.
    auto notes = std::make_shared<KRTSavedAccountChangeRequest>();
    notes->setSavedAccount(account);
    notes->notesEntry = "a note";
    auto changed = run([&](auto done) { store->changeSavedAccountWithRequest(notes, done); });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->password(), "Pw-From-Elsewhere");
    EXPECT_EQ(changed->notesEntry(), "a note");
    // The note is written on top of the other store's revision, so its own has to be higher. An
    // equal one would mean that the write started from the old record.
    EXPECT_GT(changed->revision(), changedElsewhere->revision());
    EXPECT_EQ(open()->savedAccounts().front()->password(), "Pw-From-Elsewhere");
}

// Four accounts of one user, two of them duplicates: "Alice" and "alice" have the same password on
// example.com, one of them on port 8443. The account with another password and the one on another
// domain stay apart, so 4 accounts become 3.
TEST_F(SavedAccountStoreTest, MergingDuplicates) {
    auto first = save("Alice", "Pw-Same", "example.com");
    // The pauses give the accounts different dates, so it is clear which of the duplicates is the
    // older; its identifier is the one that survives the merge.
    scheduler.advance(std::chrono::seconds(1));
    auto duplicate = save("alice", "Pw-Same", "https://example.com:8443");
    scheduler.advance(std::chrono::seconds(1));
    save("alice", "Pw-Different", "login.example.com");
    save("alice", "Pw-Same", "elsewhere.example");
    ASSERT_TRUE(duplicate);
    // The duplicate gets a site and a code that the first account lacks, so the checks can tell
    // whether the merge gathers what both have or simply drops one of them.
    run([&](auto done) { store->addAdditionalSite("extra.example", duplicate, done); });
    run([&](auto done) { store->saveTOTPGenerator(*KRTTOTPGenerator::initWithBase32EncodedKey("JBSWY3DPEHPK3PXP"), duplicate, done); });

    bool completed = false;
    store->mergeDuplicateSavedAccountsWithVorerodidWithCompletionHandler([&] { completed = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(completed);
    ASSERT_EQ(store->savedAccounts().size(), 3u);
    auto merged = store->savedAccountForUniqueIdentifier(first->uniqueIdentifier());
    ASSERT_TRUE(merged);
    // Both spaces stay because they differ in port: 443 and 8443 on example.com.
    EXPECT_EQ(merged->protectionSpaces().size(), 2u);
    EXPECT_EQ(merged->additionalSites(), (std::vector<std::string>{"extra.example"}));
    EXPECT_EQ(merged->totpGenerators().size(), 1u);
    EXPECT_FALSE(store->savedAccountForUniqueIdentifier(duplicate->uniqueIdentifier()));
}

// The rule is stricter than for a typed site: "localhost:3000" can be saved as a site, but
// "localhost" as a title is not taken for a website. Neither is an empty title, a name without a
// dot in its middle, or a text with a space in it.
TEST(KRTSavedAccountStoreTitles, TitlesThatAreWebsites) {
    struct Case {
        const char* title;
        bool website;
    };
    const Case cases[] = {{"example.com", true}, {"https://mail.example.org/x", true}, {"My Bank", false},
                          {"localhost", false},  {"bank.", false},                      {"", false},
                          {"two words.com", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(KRTSavedAccountStore::userTypedTitleShouldBeTreatedAsAWebsiteWhenAddingNewAccount(c.title), c.website) << c.title;
    }
}

TEST_F(SavedAccountStoreTest, RecentlyDeletedAccountsMayMoveButNeverSaveMarkersMayNot) {
    auto shared = save("alice", "Pw-A", "example.com", "family");
    run([&](auto done) { store->moveCredentialTypesToRecentlyDeleted(3, shared, done); });
    // A live personal account with the same user and site does not stand in the way: the
    // moved account stays in Recently Deleted.
    save("alice", "Pw-P", "example.com");
    // Read again by identifier, because `shared` is the record from before the deletion and does
    // not know that it was deleted.
    auto deleted = store->savedAccountForUniqueIdentifier(shared->uniqueIdentifier());
    ASSERT_TRUE(deleted && deleted->isRecentlyDeleted());
    EXPECT_FALSE(store->_canMoveSavedAccount(deleted, "family")) << "already there";
    EXPECT_TRUE(store->_canMoveSavedAccount(deleted, std::nullopt));

    bool moved = false;
    store->_moveSavedAccount(deleted, std::nullopt, [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(moved);
    auto after = store->savedAccountForUniqueIdentifier(shared->uniqueIdentifier());
    // The move changes the group alone, so the account must still be marked as deleted when it has
    // become personal.
    EXPECT_FALSE(after->sharedGroupID());
    EXPECT_TRUE(after->isRecentlyDeleted());

    auto marker = run([&](auto done) {
        store->saveNeverSaveMarkerForProtectionSpace({"never.example", 443, "https", ""}, done);
    });
    ASSERT_TRUE(marker);
    EXPECT_FALSE(store->_canMoveSavedAccount(marker, "family"));
}

// Unsharing needs three things at once: a sign-in-service account, in a group, contributed by
// somebody else. Each of the other records lacks at least one of them and has to stay.
TEST_F(SavedAccountStoreTest, UnsharingTakesOnlyASignInServiceAccountAnotherMemberShared) {
    // Fields are filled in by hand and written past the store, since a save through it would make
    // the current user the contributor.
    auto record = [](std::string id, std::optional<std::string> group, std::optional<std::string> contributor, bool signIn) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = std::move(id);
        f.revision = 1;
        f.protectionSpaces = {outside::marrowin::ProtectionSpace{"service.example", 443, "https", ""}};
        if (signIn) f.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{{"client"}, {"user-1"}, "Service"};
        else f.password = "Pw-Shared-1";
        if (group) f.sharedGroupID = KRTSavedAccount::GroupID{*group};
        f.originalContributorParticipantID = std::move(contributor);
        return f;
    };
    const KRTSavedAccount::Fields records[] = {
        record("theirs", "family", "participant-bob", true),
        record("mine", "family", std::nullopt, true),
        record("personal", std::nullopt, std::nullopt, true),
        record("their-login", "family", "participant-bob", false),
    };
    for (const auto& f : records) ASSERT_TRUE(outside::testing::writeSavedAccountRecord(dir.path(), f));
    // The store from SetUp was opened before these records were written and does not poll, so it
    // is replaced by one that reads them.
    store = open();
    ASSERT_EQ(store->savedAccounts().size(), 4u);
    EXPECT_FALSE(store->savedAccountForUniqueIdentifier("theirs")->isCurrentUserOriginalContributor());
    EXPECT_TRUE(store->savedAccountForUniqueIdentifier("mine")->isCurrentUserOriginalContributor());

    // The call is made for all four, because the store itself has to decide which of them it
    // applies to. There is no completion to wait for, so the outcome is read from the store after
    // the run.
    for (const auto& f : records) store->unshareSignInWithZanticSavedAccount(store->savedAccountForUniqueIdentifier(f.uniqueIdentifier));
    scheduler.runUntilIdle();
    EXPECT_FALSE(store->savedAccountForUniqueIdentifier("theirs"));
    for (const char* kept : {"mine", "personal", "their-login"}) EXPECT_TRUE(store->savedAccountForUniqueIdentifier(kept)) << kept;
}

// Puts the same questions to two stores: one with snapshots in memory and one opened without them,
// which has to go to the file for its answers. Both must agree, also on the order and on accounts
// in Recently Deleted.
TEST_F(SavedAccountStoreTest, AccountsAreFoundByTheStartOfTheirIdentifierWithOrWithoutSnapshots) {
    auto alice = save("alice", "pw-alice", "mail.example");
    auto bob = save("bob", "pw-bob", "bank.example");
    ASSERT_TRUE(alice && bob);
    auto deleted = run([&](auto done) { store->moveCredentialTypesToRecentlyDeleted(0xF, bob, done); });
    ASSERT_TRUE(deleted);

    KRTSavedAccountStore::Options oneRowOptions;
    oneRowOptions.directory = dir.path();
    oneRowOptions.externalChangePollInterval = 0ns;
    oneRowOptions.checkIntegrity = false;
    // With snapshots off, savedAccounts() is empty although the file has accounts, so an empty
    // list from such a store says nothing about what is stored.
    oneRowOptions.loadsSnapshots = false;
    auto oneRow = KRTSavedAccountStore::makeWithOptions(oneRowOptions);
    ASSERT_TRUE(oneRow);
    EXPECT_TRUE((*oneRow)->savedAccounts().empty()) << "nothing is read at open";

    // std::tolower takes a value in the range of unsigned char, or EOF; without the cast, a
    // negative char would be undefined behaviour.
    auto lower = [](std::string s) {
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    struct Case {
        std::string prefix;
        std::vector<std::string> users;
    };
    // The prefix may be as long as the whole identifier and may be written in lower case. One
    // character more than the whole matches nothing, and the empty prefix matches everything,
    // deleted accounts included.
    const Case cases[] = {
        {alice->uniqueIdentifier().substr(0, 8), {"alice"}},
        {lower(alice->uniqueIdentifier().substr(0, 6)), {"alice"}},
        {deleted->uniqueIdentifier().substr(0, 5), {"bob"}},  // recently deleted ones too
        {alice->uniqueIdentifier(), {"alice"}},
        {alice->uniqueIdentifier() + "0", {}},
        {"", {"bob", "alice"}},  // in the store's order: "bank.example" first
        {"not-an-id", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        for (const auto& s : {store, *oneRow}) {
            auto found = s->savedAccountsWithUniqueIdentifierPrefix(c.prefix);
            ASSERT_TRUE(found);
            EXPECT_EQ(users(*found), c.users);
            // The password shows that a row found without snapshots was decoded in full and not
            // just by its identifier and user. Rows that begin with bob are left out, as the
            // comparison is for alice's password.
            if (!found->empty() && c.users.front() == "alice") {
                EXPECT_EQ(found->front()->password(), "pw-alice");
            }
        }
    }
    // A store without its snapshots cannot check a write against the other records: refused.
    bool refused = false;
    (*oneRow)->saveLogin({.user = "carol", .password = "pw-carol", .userTypedSite = "shop.example"},
                         [&](outside::Result<KRTSavedAccountPtr> r) { refused = !r; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(refused);
    // carol must not have reached the file. One live account is right, since bob is in Recently
    // Deleted and is not part of this list.
    EXPECT_EQ(open()->savedAccounts().size(), 1u);
}

// Works on a copy of the stored directory, so that opening it, which may rewrite its files, leaves
// the fixture in the source tree unchanged for the next run.
TEST_F(SavedAccountStoreTest, SavedAccountsOfAVersionOneStoreAreAllKept) {
    const std::filesystem::path fixture = std::filesystem::path(LUMORA_SOURCE_DIR) /
                                          "Outside/Marrowin/SavedAccounts/Tests/Fixtures/SchemaVersion1";
    outside::testing::TemporaryDirectory upgraded;
    std::filesystem::copy(fixture, upgraded.path(), std::filesystem::copy_options::recursive);
    // The copied key file may come with whatever rights the source tree gave it; here it is set to
    // reading and writing for its owner alone before the store opens.
    std::filesystem::permissions(upgraded / "master.key", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    KRTSavedAccountStore::Options options;
    options.directory = upgraded.path();
    options.externalChangePollInterval = 0ns;
    auto opened = KRTSavedAccountStore::makeWithOptions(options);
    ASSERT_TRUE(opened) << opened.error().debugDescription();
    store = *opened;
    // One text per account with title, user, password and whether it has a code, so a single
    // comparison covers them all and a failure shows which part is wrong.
    std::vector<std::string> seen;
    for (const auto& a : store->savedAccounts()) seen.push_back(a->effectiveTitle() + "|" + a->user().value_or("") + "|" +
                                                               a->password().value_or("") + "|" + (a->hasTOTPGenerators() ? "code" : ""));
    // "Bank", "mail.example", "Shop" is an order that ignores case, with the site standing in
    // where an account has no title of its own.
    EXPECT_EQ(seen, (std::vector<std::string>{"Bank|bob|Fixture-Pw-2|code", "mail.example|alice|Fixture-Pw-1|",
                                              "Shop|carol|Fixture-Pw-3|"}));
    EXPECT_EQ(store->savedAccounts().back()->notesEntry(), "Fixture note");
    ASSERT_EQ(store->allRecentlyDeletedSavedAccounts()->size(), 1u);
    // Every upgraded item is found through its identifier's prefix tag.
    auto oneRowOptions = options;
    oneRowOptions.loadsSnapshots = false;
    auto oneRow = *KRTSavedAccountStore::makeWithOptions(oneRowOptions);
    for (const auto& a : store->savedAccounts()) {
        auto found = oneRow->savedAccountsWithUniqueIdentifierPrefix(a->uniqueIdentifier().substr(0, 8));
        // Exactly one item has to answer. None would mean that the upgrade left an item without
        // its tag, and more than one that the prefix does not single it out.
        ASSERT_TRUE(found && found->size() == 1u);
        EXPECT_EQ(found->front()->uniqueIdentifier(), a->uniqueIdentifier());
    }
}

// Many records written at once (here every account moved out of a group) are indexed in one
// go: each is found by its identifier at its new revision, and nothing else is lost or doubled.
TEST_F(SavedAccountStoreTest, ManyRecordsWrittenAtOnceAreEachFoundByIdentifier) {
    // One account outside the group, to show that a large write leaves other records in place: 1
    // and the 12 members make the 13 counted below.
    auto personal = save("owner", "Pw-0", "personal.example");
    std::vector<KRTSavedAccountPtr> grouped;
    for (int i = 1; i <= 12; ++i) grouped.push_back(save("member" + std::to_string(i), "Pw-" + std::to_string(i), "team.example", "team"));
    bool moved = false;
    store->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID("team", false, [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(moved);
    EXPECT_TRUE(store->savedAccountsForGroupID({"team"}).empty());
    // The same checks on two stores: the one that wrote, whose index had to follow the write, and
    // a new one that made its index from the file.
    for (const auto& reader : {store, open()}) {
        EXPECT_EQ(reader->savedAccounts().size(), 13u);
        ASSERT_TRUE(reader->savedAccountForUniqueIdentifier(personal->uniqueIdentifier()));
        for (const auto& before : grouped) {
            auto now = reader->savedAccountForUniqueIdentifier(before->uniqueIdentifier());
            ASSERT_TRUE(now) << *before->user();
            // Exactly one step up shows that the move wrote each record once.
            EXPECT_EQ(now->revision(), before->revision() + 1);
            EXPECT_FALSE(now->sharedGroupID());
            EXPECT_EQ(now->user(), before->user());
        }
    }
    EXPECT_FALSE(store->savedAccountForUniqueIdentifier("no-such-identifier"));
}

// A store read from its file lists its accounts as compare() orders them, also where titles
// share their first sixteen bytes or differ only in case, and the users decide.
TEST_F(SavedAccountStoreTest, ALoadedSnapshotFollowsTheRecordOrder) {
    // The lengths lie around sixteen bytes: "Shop number 123" has 15, "shop number 1234" has 16
    // and "shop number 12345" has 17. A comparison that stopped at sixteen could not tell the last
    // two apart, and one that heeded case would order the others wrongly.
    const std::vector<std::pair<std::string, std::string>> titlesAndUsers{
        {"Shop number 1234", "bob"},  {"shop number 1234", "Alice"}, {"shop number 12345", "a"}, {"Shop number 123", "z"},
        {"www.example.com", "USER1"}, {"www.Example.com", "user0"},  {"", "nobody"},             {"shop number 1234", "alice"}};
    std::vector<KRTSavedAccountPtr> expected;
    for (std::size_t i = 0; i < titlesAndUsers.size(); ++i) {
        KRTSavedAccount::Fields f;
        // Identifiers run backwards, ending in 9 for the first record and in 2 for the eighth, so
        // ordering by identifier would give the reverse of the order of writing.
        f.uniqueIdentifier = "00000000-0000-0000-0000-00000000000" + std::to_string(9 - i);
        f.user = titlesAndUsers[i].second;
        f.password = "Pw-" + std::to_string(i);
        f.customTitle = titlesAndUsers[i].first;
        f.protectionSpaces = {{"site.example", 443, "https", ""}};
        ASSERT_TRUE(outside::testing::writeSavedAccountRecord(dir.path(), f));
        // Moving the fields has to come last, because writing the record just above still needs
        // them.
        expected.push_back(KRTSavedAccount::make(std::move(f)));
    }
    // The expected list is sorted with the records' own comparison, so the test says that loading
    // agrees with that comparison, whatever order it defines.
    std::sort(expected.begin(), expected.end(), KRTSavedAccountLess{});
    const auto loaded = open()->savedAccounts();
    ASSERT_EQ(loaded.size(), expected.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) EXPECT_EQ(loaded[i]->uniqueIdentifier(), expected[i]->uniqueIdentifier()) << i;
}

// Records are read through when the store loads, even those whose fields are made only when
// first read: a damaged one is left out then, with its item named in the log, and the others
// hold every field, whichever way they were read.
// A recovery key keeps its computer's serial number and device information through the
// store; a key saved before they were kept still loads, without them; removing the key takes
// them along.
TEST_F(SavedAccountStoreTest, ARecoveryKeyKeepsItsComputerAndOlderKeysStillLoad) {
    KRTSavedAccount::Fields key;
    key.uniqueIdentifier = "00000000-0000-0000-0000-00000000000a";
    key.customTitle = "Work computer";
    key.password = "ABCD-EFGH-IJKL";
    key.isDiskwardRecoveryKey = true;
    key.recoveryKeySerialNumber = "SN-4711";
    key.diskwardRecoveryKeyDeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{"Halvobook 14", std::nullopt, "halvobook-14"};
    // The older key is the same record less the two fields, so what differs after loading comes
    // from their absence alone.
    auto older = key;
    older.uniqueIdentifier = "00000000-0000-0000-0000-00000000000b";
    older.recoveryKeySerialNumber.reset();
    older.diskwardRecoveryKeyDeviceInfo.reset();
    // Assigned and not appended: nothing went through save() in this test, so there is no earlier
    // entry to lose.
    secrets = {"ABCD-EFGH-IJKL"};
    ASSERT_TRUE(outside::testing::writeSavedAccountRecord(dir.path(), key));
    ASSERT_TRUE(outside::testing::writeSavedAccountRecord(dir.path(), older));

    store = open();
    auto loaded = store->savedAccountForUniqueIdentifier(key.uniqueIdentifier);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->recoveryKeySerialNumber(), "SN-4711");
    EXPECT_EQ(loaded->diskwardRecoveryKeyDeviceInfo(), key.diskwardRecoveryKeyDeviceInfo);
    auto old = store->savedAccountForUniqueIdentifier(older.uniqueIdentifier);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->credentialTypes() & KRTSavedAccountCredentialTypeDiskwardRecoveryKey);
    EXPECT_EQ(old->password(), "ABCD-EFGH-IJKL");
    EXPECT_FALSE(old->recoveryKeySerialNumber());
    EXPECT_FALSE(old->diskwardRecoveryKeyDeviceInfo());

    // A change of the key keeps them, and they survive reopening.
    auto renamed = std::make_shared<KRTSavedAccountChangeRequest>();
    renamed->setSavedAccount(loaded);
    renamed->customTitle = "Old computer";
    ASSERT_TRUE(run([&](auto done) { store->changeSavedAccountWithRequest(renamed, done); }));
    // A new store reads the record as it was encoded after the change; the object the change
    // returned could still have the fields in memory even if they had not been written.
    store = open();
    loaded = store->savedAccountForUniqueIdentifier(key.uniqueIdentifier);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->customTitle(), "Old computer");
    EXPECT_EQ(loaded->recoveryKeySerialNumber(), "SN-4711");
    EXPECT_EQ(loaded->diskwardRecoveryKeyDeviceInfo(), key.diskwardRecoveryKeyDeviceInfo);

    // A record that holds a passkey beside the key keeps the passkey alone.
    auto both = key;
    both.uniqueIdentifier = "00000000-0000-0000-0000-00000000000c";
    // With a passkey added, the record has two kinds of credential, so an account is left after
    // the key is removed and the test can see which fields went along. A record with the key alone
    // would disappear as a whole.
    both.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
    both.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"example.com"};
    ASSERT_TRUE(outside::testing::writeSavedAccountRecord(dir.path(), both));
    store = open();
    auto withPasskey = store->savedAccountForUniqueIdentifier(both.uniqueIdentifier);
    ASSERT_TRUE(withPasskey);
    run([&](auto done) {
        store->removeCredentialTypes(KRTSavedAccountCredentialTypeDiskwardRecoveryKey, withPasskey, [done] { done(nullptr); });
    });
    auto passkeyOnly = open()->savedAccountForUniqueIdentifier(both.uniqueIdentifier);
    ASSERT_TRUE(passkeyOnly);
    EXPECT_EQ(passkeyOnly->credentialTypes(), KRTSavedAccountCredentialTypePasskey);
    EXPECT_FALSE(passkeyOnly->recoveryKeySerialNumber());
    EXPECT_FALSE(passkeyOnly->diskwardRecoveryKeyDeviceInfo());
}

// Three items go into the file: a plain record, one with a key this code does not know, and one
// with a broken byte. The first two have to load in full, and the third has to be left out without
// harm to them.
TEST_F(SavedAccountStoreTest, ADamagedRecordIsLeftOutWhenTheStoreLoads) {
    KRTSavedAccount::Fields f;
    f.uniqueIdentifier = "00000000-0000-0000-0000-000000000001";
    f.user = "alice";
    f.password = "Pw-kept";
    f.notesEntry = "a note";
    f.protectionSpaces = {{"www.mail.example", 443, "https", ""}};
    f.additionalSites = {"extra.example"};
    secrets = {"Pw-kept", "Pw-later"};
    ASSERT_TRUE(outside::testing::writeSavedAccountRecord(dir.path(), f));
    // A record with a key of a later version goes the slow way, through the value tree.
    auto later = *KRTSavedAccount(f).encoded().asDictionary();
    // Identifier and password are changed so that the record stands on its own beside the first.
    // The unknown key must be passed over on reading and must not make the record count as
    // damaged.
    later["id"] = outside::Value("00000000-0000-0000-0000-000000000002");
    later["password"] = outside::Value("Pw-later");
    later["laterKey"] = outside::Value(1);
    ASSERT_TRUE(outside::testing::writeSavedAccountItem(dir.path(), "00000000-0000-0000-0000-000000000002",
                                                        *outside::cbor::encode(outside::Value(later))));
    // Invalid UTF-8 deep in a text: only a full read finds it.
    auto damaged = *outside::cbor::encode(KRTSavedAccount(f).encoded());
    const std::string note = "a note";
    auto at = std::search(damaged.begin(), damaged.end(), note.begin(), note.end());
    ASSERT_NE(at, damaged.end());
    // Spoils the third byte of the note inside the encoded record; 0xFF never occurs in UTF-8. The
    // length stays the same, so everything around the text can still be parsed and only the text
    // itself is wrong.
    at[2] = 0xFF;
    auto damagedItem = outside::testing::writeSavedAccountItem(dir.path(), "00000000-0000-0000-0000-000000000003", damaged);
    ASSERT_TRUE(damagedItem);

    store = open();
    const auto loaded = store->savedAccounts();
    ASSERT_EQ(loaded.size(), 2u);
    // The log has to name the item by its persistent identifier, the value the writer returned,
    // and call it malformed. The damaged record has a password in it too, and tear-down checks
    // that this did not get into the message.
    EXPECT_TRUE(std::any_of(logLines.begin(), logLines.end(), [&](const std::string& line) {
        return line.find(*damagedItem) != std::string::npos && line.find("malformed") != std::string::npos;
    }));
    for (const auto& a : loaded) {
        EXPECT_EQ(a->user(), "alice");
        EXPECT_EQ(a->notesEntry(), "a note");
        EXPECT_EQ(a->sites(), (std::vector<std::string>{"www.mail.example"}));
        EXPECT_EQ(a->additionalSites(), (std::vector<std::string>{"extra.example"}));
        EXPECT_EQ(a->effectiveTitle(), "mail.example");
        EXPECT_FALSE(a->persistentIdentifier().empty());
    }
    EXPECT_EQ(store->savedAccountForUniqueIdentifier("00000000-0000-0000-0000-000000000001")->password(), "Pw-kept");
    EXPECT_EQ(store->savedAccountForUniqueIdentifier("00000000-0000-0000-0000-000000000002")->password(), "Pw-later");
    EXPECT_FALSE(store->savedAccountForUniqueIdentifier("00000000-0000-0000-0000-000000000003"));
}

// The records are read while the secure item store's whole-file check runs beside. A file
// damaged where only that check looks (its free list, which a later write would use) is
// still set aside before any record is shown or anything is written: the person sees an
// empty store and the report, and new accounts go to the fresh store.
TEST_F(SavedAccountStoreTest, AFileDamagedWhereOnlyTheWholeFileCheckLooksIsSetAsideBeforeItsRecordsShow) {
    ASSERT_TRUE(save("alice", "Pw-Alice-1", "example.com"));
    // Closes the fixture's store, so that it does not hold the file open or keep a view of it
    // while the file is altered below.
    store.reset();
    {
        auto vault = outside::vaultring::Vaultring::open({dir.path(), true});
        ASSERT_TRUE(vault);
        const auto caller = outside::vaultring::CallerIdentity::currentProcess();
        // A hundred items are added and then removed again, so that the database is left with free
        // space to keep a list of; there would otherwise be little for the damage below to hit.
        for (int i = 0; i < 100; ++i) {
            outside::vaultring::VaultringItem filler;
            filler.service = "filler" + std::to_string(i);
            filler.account = "a";
            filler.data = outside::crypto::SecureBytes(300, 'f');
            ASSERT_TRUE((*vault)->add(caller, std::move(filler)));
        }
        for (int i = 0; i < 100; ++i) ASSERT_TRUE((*vault)->remove(caller, {.service = "filler" + std::to_string(i)}));
        (*vault)->checkpoint();
    }
    const auto database = dir / outside::vaultring::Vaultring::kDatabaseFileName;
    ASSERT_TRUE(outside::testing::damageFreeListOf(database));
    auto contents = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::fstream::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The damaged bytes as they are before the store opens, to be compared with the file that was
    // set aside.
    const auto before = contents(database);

    store = open();
    ASSERT_TRUE(store);
    // Empty although alice's record is not what was damaged: the file is set aside as a whole, and
    // none of its records may be shown.
    EXPECT_TRUE(store->savedAccounts().empty());
    // The open itself succeeds; the damage is reported here, with the place of the file that was
    // set aside in the error's user info.
    const auto report = store->openError();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->is(outside::vaultring::kErrorDomain, static_cast<int>(outside::vaultring::ErrorCode::DamagedStore)));
    EXPECT_EQ(report->userInfo.at("setAsideDuringThisOpen").asBool(), std::optional<bool>(true));
    const auto* moved = report->userInfo.at("setAsidePath").asString();
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(contents(*moved) == before) << "a write reached the damaged file";
    ASSERT_TRUE(save("bob", "Pw-Bob-1", "example.com"));
    EXPECT_EQ(users(store->savedAccounts()), (std::vector<std::string>{"bob"}));
}

// A store with many records is read on several threads where it may use them (no test
// scheduler here). What it keeps is what a read on one thread keeps: of two records with one
// identifier, far apart in the file, the later; a damaged record left out; every other record
// once, in the snapshot's order.
TEST(SavedAccountStoreLoadTest, ALoadOnSeveralThreadsKeepsWhatALoadOnOneKeeps) {
    outside::testing::TemporaryDirectory dir;
    auto field = [](int i) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = outside::UUID::random().uuidString();
        f.user = "user" + std::to_string(i);
        f.password = "Pw-" + std::to_string(i);
        f.protectionSpaces = {{"www.site" + std::to_string(i % 37) + ".example", 443, "https", ""}};
        return f;
    };
    // Kept as one value because field() makes a new random identifier on each call: calling it
    // twice with -1 would give two different accounts and no duplicate.
    const auto duplicated = field(-1);
    {
        auto vault = outside::vaultring::Vaultring::open({dir.path(), true});
        ASSERT_TRUE(vault);
        // Takes the item's name apart from the record, so that two items with different names can
        // hold records with one identifier.
        auto add = [&](const std::string& account, std::span<const std::uint8_t> bytes) {
            outside::vaultring::VaultringItem item;
            item.service = std::string(KRTSavedAccountStore::vaultringItemService);
            item.account = account;
            item.accessGroup = std::string(outside::vaultring::kSavedAccountsAccessGroup);
            item.data = outside::crypto::SecureBytes(bytes.begin(), bytes.end());
            return (*vault)->add(outside::vaultring::CallerIdentity::currentProcess(), std::move(item)).ok();
        };
        // One transaction for all 1502 items: the first copy, 1500 others and the later copy,
        // which comes last so that it is the later one in the file.
        ASSERT_TRUE((*vault)->performTransaction([&]() -> outside::Status {
            EXPECT_TRUE(add(duplicated.uniqueIdentifier, *outside::cbor::encode(KRTSavedAccount(duplicated).encoded())));
            for (int i = 0; i < 1500; ++i) {
                auto bytes = *outside::cbor::encode(KRTSavedAccount(field(i)).encoded());
                // Half a record cannot be decoded, so user700 has to be absent afterwards while
                // the records around it load.
                if (i == 700) bytes.resize(bytes.size() / 2);
                EXPECT_TRUE(add("account-" + std::to_string(i), bytes));
            }
            auto later = duplicated;
            later.password = "Pw-later";
            EXPECT_TRUE(add("the later copy", *outside::cbor::encode(KRTSavedAccount(later).encoded())));
            return {};
        }));
    }
    auto load = [&] {
        KRTSavedAccountStore::Options options;
        options.directory = dir.path();
        options.externalChangePollInterval = std::chrono::nanoseconds(0);
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        EXPECT_TRUE(store);
        return store ? *store : nullptr;
    };
    // Texts instead of pointers, because each store has record objects of its own. The order of
    // the texts counts in the comparison too.
    auto described = [](const std::vector<KRTSavedAccountPtr>& accounts) {
        std::vector<std::string> out;
        for (const auto& a : accounts) out.push_back(a->uniqueIdentifier() + " " + *a->user() + " " + *a->password());
        return out;
    };
    auto threaded = load();
    ASSERT_TRUE(threaded);
    const auto accounts = threaded->savedAccounts();
    // 1502 items less the cut-off record and the earlier copy of the duplicate leave 1500.
    ASSERT_EQ(accounts.size(), 1500u);
    EXPECT_EQ(threaded->savedAccountForUniqueIdentifier(duplicated.uniqueIdentifier)->password(), "Pw-later");
    EXPECT_TRUE(std::is_sorted(accounts.begin(), accounts.end(), KRTSavedAccountLess{}));
    // As many users as accounts shows that nobody came twice: 1499 from the loop, without user700,
    // and "user-1" from the duplicated record.
    std::set<std::string> users;
    for (const auto& a : accounts) users.insert(*a->user());
    EXPECT_EQ(users.size(), 1500u);
    EXPECT_FALSE(users.count("user700"));
    // A scheduler exists only from here on, which makes the second load run on one thread.
    // Declared any earlier, it would hold the first load to one thread too, and the comparison
    // would show nothing.
    outside::dispatch::TestScheduler scheduler;
    auto alone = load();
    ASSERT_TRUE(alone);
    EXPECT_EQ(described(accounts), described(alone->savedAccounts()));
}

// A listing read once from the file, keeping only what it shows of each record, holds the
// rows the snapshots give, in their order (or, with a search text, the matches best first as
// a list of a snapshot sorts them): shared groups, codes, Recently Deleted, never-save markers,
// and of two records with one identifier the later, whichever listing the earlier was in.
TEST(SavedAccountStoreListingTest, AListingReadOnceShowsWhatTheSnapshotsShow) {
    outside::testing::TemporaryDirectory dir;
    // One moment for all dates, so no records differ by the time it took to make them, and those
    // marked as deleted are too recent to be due for removal.
    const auto now = outside::dispatch::wallNow();
    auto account = [&](const std::string& id, const std::string& user, const std::string& host) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = id;
        f.user = user;
        f.password = "Pw-" + user;
        f.protectionSpaces = {{host, 443, "https", ""}};
        f.creationDate = f.lastModifiedDate = now;
        return f;
    };
    std::vector<std::pair<std::string, KRTSavedAccount::Fields>> items;  // item account, record; in the order written
    // The name is copied before the fields are moved: both arguments arrive as references, and a
    // pair builds its first member first.
    auto add = [&](KRTSavedAccount::Fields f) { items.emplace_back(f.uniqueIdentifier, std::move(f)); };
    auto code = *KRTTOTPGenerator::fromUserProvidedString("JBSWY3DPEHPK3PXP");
    for (int i = 0; i < 300; ++i) {  // enough for the read to go in several runs
        auto f = account(outside::UUID::random().uuidString(), "user" + std::to_string(i), "www.site" + std::to_string(i % 7) + ".example");
        // The remainders lay the properties over one another in changing combinations: record 0
        // has all of them, record 55 a title and a group. Titles repeat and differ in case, as
        // "shop 2" for 5 and "Shop 2" for 20, so the user has to decide the order there.
        if (i % 5 == 0) f.customTitle = (i % 10 == 0 ? "Shop " : "shop ") + std::to_string(i % 3);
        if (i % 11 == 0) f.sharedGroupID = KRTSavedAccount::GroupID{i % 22 == 0 ? "team" : "family"};
        if (i % 13 == 0) f.totpGenerators = {code};
        if (i % 17 == 0) f.recentlyDeletedDate = now;
        // A marker is no login, so the user and password set by account() are taken out again.
        if (i % 29 == 0) f.userIsNeverSaveMarker = true, f.user.reset(), f.password.reset();
        add(std::move(f));
    }
    // One identifier twice in each direction: a live record replaced later by its deleted
    // copy, a deleted one by its live copy (with a code, in a group).
    auto live = account("00000000-aaaa-0000-0000-000000000001", "twice-live-then-deleted", "shop.example");
    auto deleted = account("00000000-aaaa-0000-0000-000000000002", "twice-deleted-then-live", "team.example");
    deleted.recentlyDeletedDate = now;
    // The first copies land at positions 3 and 5 and their second copies at the very end, after
    // some 300 others, so the two of a pair are read far apart.
    items.insert(items.begin() + 3, {"first copy 1", live});
    items.insert(items.begin() + 5, {"first copy 2", deleted});
    live.recentlyDeletedDate = now;
    // The later copy has the higher revision as well, so being later in the file and being newer
    // point to the same record.
    ++live.revision;
    deleted.recentlyDeletedDate.reset();
    deleted.totpGenerators = {code};
    deleted.sharedGroupID = KRTSavedAccount::GroupID{"team"};
    ++deleted.revision;
    add(live);
    add(deleted);
    {
        auto vault = outside::vaultring::Vaultring::open({dir.path(), true});
        ASSERT_TRUE(vault);
        ASSERT_TRUE((*vault)->performTransaction([&]() -> outside::Status {
            for (const auto& [name, f] : items) {
                auto bytes = *outside::cbor::encode(KRTSavedAccount(f).encoded());
                outside::vaultring::VaultringItem item;
                item.service = std::string(KRTSavedAccountStore::vaultringItemService);
                item.account = name;
                item.accessGroup = std::string(outside::vaultring::kSavedAccountsAccessGroup);
                item.data = outside::crypto::SecureBytes(bytes.begin(), bytes.end());
                EXPECT_TRUE((*vault)->add(outside::vaultring::CallerIdentity::currentProcess(), std::move(item)));
            }
            return {};
        }));
    }
    // With snapshots the listings are answered from what was loaded; without them they have to
    // read the file. The integrity check is switched together with the snapshots.
    auto open = [&](bool loadsSnapshots) {
        KRTSavedAccountStore::Options options;
        options.directory = dir.path();
        options.externalChangePollInterval = 0ns;
        options.checkIntegrity = loadsSnapshots;
        options.loadsSnapshots = loadsSnapshots;
        auto store = KRTSavedAccountStore::makeWithOptions(options);
        EXPECT_TRUE(store) << (store ? "" : store.error().debugDescription());
        return store ? *store : nullptr;
    };
    const auto loaded = open(true), readOnce = open(false);
    ASSERT_TRUE(loaded && readOnce);

    using Listing = KRTSavedAccountStore::Listing;
    // Builds strings of its own from the listed fields, so the rows can be kept and compared after
    // the listing has gone on to the next account.
    auto row = [](const KRTSavedAccountStore::ListedAccount& a) {
        return std::string(a.uniqueIdentifier) + "|" + std::string(a.effectiveTitle) + "|" + std::string(a.user) + "|" +
               (a.sharedGroupID ? "group " + std::string(*a.sharedGroupID) : "") + (a.hasTOTPGenerators ? "|code" : "") +
               (a.isRecentlyDeleted ? "|deleted" : "");
    };
    // What a list of a snapshot shows.
    auto fromSnapshot = [&](Listing listing, const std::optional<std::string>& search) {
        std::vector<KRTSavedAccountPtr> accounts = listing == Listing::recentlyDeleted    ? *loaded->allRecentlyDeletedSavedAccounts()
                                                   : listing == Listing::neverSaveMarkers ? loaded->savedAccountsWithNeverSaveMarker()
                                                   : listing == Listing::withTOTPGenerators ? loaded->savedAccountsWithTOTPGenerators()
                                                                                            : loaded->savedAccounts();
        std::vector<std::pair<int, KRTSavedAccountPtr>> shown;
        for (const auto& a : accounts) {
            // An account the pattern does not match gives no score and is left out. Without a
            // search all are kept with score 0.
            if (!search) shown.emplace_back(0, a);
            else if (auto m = a->searchMatchForUserTypedSearchPattern(*search)) shown.emplace_back(m->score, a);
        }
        // Stable, so accounts with equal scores keep the snapshot's order. Without a search all
        // scores are 0, and the order does not change at all.
        std::stable_sort(shown.begin(), shown.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
        std::vector<std::string> rows;
        for (const auto& [score, a] : shown) rows.push_back(row(KRTSavedAccountStore::ListedAccount::of(*a)));
        return rows;
    };
    // The rows arrive through a callback in the order they are to be shown, so the results are
    // compared as they come, without sorting.
    auto listed = [&](const KRTSavedAccountStore& store, Listing listing, const std::optional<std::string>& search) {
        std::vector<std::string> rows;
        auto status = store.listSavedAccounts(listing, search, [&](const auto& a) { rows.push_back(row(a)); });
        EXPECT_TRUE(status);
        return rows;
    };
    // Four listings with four searches each, every combination asked of both stores and compared
    // with the rows worked out from the snapshots.
    for (const auto listing : {Listing::savedAccounts, Listing::recentlyDeleted, Listing::neverSaveMarkers, Listing::withTOTPGenerators}) {
        for (const std::optional<std::string>& search : {std::optional<std::string>(), std::optional<std::string>("shop"),
                                                        std::optional<std::string>("site3 user1"), std::optional<std::string>("no such text")}) {
            SCOPED_TRACE(static_cast<int>(listing));
            SCOPED_TRACE(search.value_or("(no search)"));
            const auto expected = fromSnapshot(listing, search);
            // Without a search each listing must have rows, since two empty lists would agree
            // without showing anything. With a search text an empty result is allowed.
            if (!search) EXPECT_FALSE(expected.empty());
            EXPECT_EQ(listed(*readOnce, listing, search), expected);
            EXPECT_EQ(listed(*loaded, listing, search), expected);
        }
    }
    auto contains = [&](Listing listing, const std::string& user) {
        auto rows = listed(*readOnce, listing, std::nullopt);
        return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.find("|" + user + "|") != std::string::npos; });
    };
    // The later copy decides in both directions: the account that was live first is listed only as
    // deleted, and the one that was deleted first is live, with its code. A reader that sorted
    // rows into listings before settling the duplicates would still show the earlier copies.
    EXPECT_TRUE(contains(Listing::recentlyDeleted, "twice-live-then-deleted"));
    EXPECT_FALSE(contains(Listing::savedAccounts, "twice-live-then-deleted"));
    EXPECT_TRUE(contains(Listing::withTOTPGenerators, "twice-deleted-then-live"));
    EXPECT_FALSE(contains(Listing::recentlyDeleted, "twice-deleted-then-live"));
}

TEST_F(SavedAccountStoreTest, APasskeySearchedByIdentifierMatchesOnHostsWithinItsRelyingParty) {
    using Passkey = KRTSavedAccountStore::PasskeyToSave;
    ASSERT_TRUE(run([&](auto done) { store->_saveUser(Passkey{"alice", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1}), {"example.com"}, "aGFuZGxl", {9}, std::nullopt}, done); }));
    // The rows vary the host and the credential identifier. A subdomain of the relying party
    // counts, but the comparison goes by whole labels: "notexample.com" ends in "example.com" and
    // still does not match.
    struct Case {
        const char* url;
        std::uint8_t id;
        bool matches;
    } cases[] = {
        {"https://example.com", 1, true},
        {"https://login.example.com", 1, true},
        {"https://notexample.com", 1, false},
        {"https://example.com", 2, false},
    };
    for (const auto& c : cases) {
        KRTSavedAccountMatchCriteria criteria(*outside::URL::parse(c.url), KRTSavedAccountMatchOptionAssociatedDomains,
                                              KRTStringQuery::queryThatMatchesEverything(), nullptr, std::nullopt);
        // Setting the identifier narrows the search to this one passkey; with 2, which no account
        // has, even the right host finds nothing.
        criteria.passkeyCredentialIdentifier = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{c.id});
        EXPECT_EQ(store->savedAccountsMatchingCriteria(criteria).exactMatches.size(), c.matches ? 1u : 0u) << c.url << " " << int(c.id);
    }
}

TEST_F(SavedAccountStoreTest, APasskeyIsRenamedByRelyingPartyAndUserHandle) {
    using Passkey = KRTSavedAccountStore::PasskeyToSave;
    ASSERT_TRUE(run([&](auto done) { store->_saveUser(Passkey{"alice", KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1}), {"example.com"}, "aGFuZGxl", {9}, std::nullopt}, done); }));
    std::optional<outside::Result<KRTSavedAccountPtr>> missing, renamed;
    // Both calls are queued before the scheduler runs. This one names a relying party that has no
    // such passkey, so it has to fail without keeping the other from going through.
    store->updateUserVisibleName("Bob", "example.org", outside::Data{'h', 'a', 'n', 'd', 'l', 'e'}, [&](auto r) { missing = std::move(r); });
    // The handle is given as raw bytes here, while the account was saved with its Base64 text, so
    // the store has to bring the two to one form to find it.
    store->updateUserVisibleName("Alice at work", "example.com", outside::Data{'h', 'a', 'n', 'd', 'l', 'e'}, [&](auto r) { renamed = std::move(r); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(missing && renamed);
    EXPECT_FALSE(*missing);
    ASSERT_TRUE(*renamed);
    EXPECT_EQ(open()->passkeysForRelyingParty("example.com").front()->user(), std::optional<std::string>("Alice at work"));
}

TEST_F(SavedAccountStoreTest, TheDuplicatesOfAGroupAreThoseAPlainWalkFindsAfterEveryChange) {
    // The definition walked plainly: each live personal account that a live account of the
    // group matches in website as shown, user name, password and passkey relying party.
    auto plainWalk = [&](const std::string& group) {
        const auto all = store->savedAccounts();
        // Filled in the order of the store's list, and the store's own answer has to come in that
        // order too, since the two are compared without sorting.
        std::vector<std::string> out;
        for (const auto& personal : all) {
            // Accounts in a group are not reported themselves; they are only what the personal
            // ones are compared with.
            if (personal->sharedGroupID()) continue;
            for (const auto& member : all) {
                if (member->sharedGroupID() == KRTSavedAccount::GroupID{group} &&
                    member->userVisibleDomain() == personal->userVisibleDomain() && member->user() == personal->user() &&
                    member->password() == personal->password() && member->passkeyRelyingPartyID() == personal->passkeyRelyingPartyID()) {
                    out.push_back(personal->uniqueIdentifier());
                    // One fitting member is enough; going on would list the same personal account
                    // again for each further one.
                    break;
                }
            }
        }
        return out;
    };
    auto alice = save("alice", "Pw-1", "a.example");
    save("alice", "Pw-1", "a.example", "family");
    auto bob = save("bob", "Pw-2", "b.example");
    save("bob", "Pw-Other", "b.example", "family");  // another password
    save("carol", "Pw-3", "www.c.example");
    auto familyCarol = save("carol", "Pw-3", "c.example", "family");  // the same website as shown
    save("dave", "Pw-4", "d.example");
    save("dave", "Pw-4", "d.example", "friends");
    save("frank", "Pw-6", "f.example", "family");
    save("frank", "Pw-6", "other.example");  // another website
    // Empty until the step that saves the pair. The steps capture it by reference, so the removal
    // further down gets the account made there.
    KRTSavedAccountPtr erin;

    struct Step {
        const char* change;
        std::function<void()> make;
        std::string group;
        std::vector<std::string> users;
    };
    // The steps build on one another: each changes the store as the step before left it, so they
    // cannot be reordered or run alone. The names are what the store must answer for the step's
    // group once its change is made.
    const Step steps[] = {
        {"none", [] {}, "family", {"alice", "carol"}},
        {"none", [] {}, "friends", {"dave"}},
        {"none", [] {}, "team", {}},
        {"a pair saved",
         [&] {
             erin = save("erin", "Pw-5", "e.example");
             save("erin", "Pw-5", "e.example", "family");
         },
         "family", {"alice", "carol", "erin"}},
        {"a password changed to the group's",
         [&] {
             auto request = std::make_shared<KRTSavedAccountChangeRequest>();
             request->setSavedAccount(bob);
             request->password = "Pw-Other";
             ASSERT_TRUE(run([&](auto done) { store->changeSavedAccountWithRequest(request, done); }));
         },
         "family", {"alice", "bob", "carol", "erin"}},
        {"a personal one deleted",
         [&] { ASSERT_TRUE(run([&](auto done) { store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword, alice, done); })); },
         "family", {"bob", "carol", "erin"}},
        {"the group's one deleted",
         [&] {
             ASSERT_TRUE(run([&](auto done) { store->moveCredentialTypesToRecentlyDeleted(KRTSavedAccountCredentialTypePassword, familyCarol, done); }));
         },
         "family", {"bob", "erin"}},
        {"a personal one removed",
         [&] { run([&](auto done) { store->removeCredentialTypes(KRTSavedAccountCredentialTypePassword, erin, [done] { done(nullptr); }); }); },
         "family", {"bob"}},
        {"a new group", [&] { save("dave", "Pw-4", "d.example", "team"); }, "team", {"dave"}},
    };
    for (const auto& step : steps) {
        // A failed ASSERT inside a step leaves only that step's function; the checks below still
        // run and show what it did to the answer.
        step.make();
        const auto found = store->duplicateAccountsWithGroupID(KRTSavedAccount::GroupID{step.group});
        std::vector<std::string> ids;
        for (const auto& account : found) ids.push_back(account->uniqueIdentifier());
        // Each answer is checked in two ways: against the plain walk, which states the rule anew,
        // and against names written down by hand, which would show a mistake that the store and
        // the walk share.
        EXPECT_EQ(ids, plainWalk(step.group)) << "after " << step.change << ", in " << step.group;
        EXPECT_EQ(users(found), step.users) << "after " << step.change << ", in " << step.group;
    }
}

// A batch of writes: each checked as its own call checks it, against the store and the writes
// before it in the batch (a conflict the batch makes, or one it takes away), the accepted ones
// stored together with one notification, the refused ones answered with why.
TEST_F(SavedAccountStoreTest, ABatchOfWritesIsCheckedAgainstTheStoreAndItselfAndStoredTogether) {
    auto alice = save("alice", "Pw-Alice-1", "example.com");
    auto carol = save("carol", "Pw-Carol-1", "shop.example", "family");
    ASSERT_TRUE(alice && carol);
    using Code = KRTSavedAccountStoreSaveUserErrorCode;
    const auto login = [](std::string user, std::string site, std::optional<std::string> group = std::nullopt) {
        return KRTSavedAccountStore::NewLogin{.user = std::move(user), .password = "Pw-Batch-1", .userTypedSite = std::move(site),
                                              .groupID = std::move(group)};
    };
    // An unset user and an empty list of sites each mean no change, so a row can ask for one of
    // them or for both. A null account makes the request the further details of a new login.
    const auto change = [](const KRTSavedAccountPtr& account, std::optional<std::string> user, std::vector<std::string> sites) {
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(account);
        request->user = std::move(user);
        if (!sites.empty()) request->sites = std::move(sites);
        return request;
    };
    secrets.push_back("Pw-Batch-1");
    struct Case {
        const char* what;
        KRTSavedAccountStore::AccountWrite write;
        std::optional<Code> refusal;
        // For a conflict, the case whose account the refusal names (-1: alice).
        std::optional<int> conflictWith = std::nullopt;
    };
    // Later checks use the positions: 7 is the new login with more sites, 9 and 11 are the two
    // accepted changes of alice's account, and 12 is the refused new login. A row put in between
    // would shift them, and the numbers in conflictWith as well.
    std::vector<Case> cases = {
        {"a new personal login", {.login = login("bob", "b.example")}, std::nullopt},
        {"one the store has", {.login = login("alice", "https://example.com/login")}, Code::ExistingAccount, -1},
        {"a new login of a group", {.login = login("dave", "d.example", "family")}, std::nullopt},
        {"one the batch has just written", {.login = login("dave", "d.example", "family")}, Code::ExistingAccount, 2},
        {"a change onto an account the batch wrote", {.change = change(alice, "bob", {"b.example"})}, Code::ExistingAccount, 0},
        {"a site that is none", {.login = login("erin", "not a site")}, Code::InvalidSite},
        {"an empty password", {.login = KRTSavedAccountStore::NewLogin{.user = "erin", .password = "", .userTypedSite = "e.example"}}, Code::EmptyPassword},
        {"a new login with more sites", {.login = login("erin", "e.example", "family"), .change = change(nullptr, std::nullopt, {"e.example", "app.e.example"})},
         std::nullopt},
        {"a group's change onto a login of the batch", {.change = change(carol, "dave", {"d.example"})}, Code::ExistingAccount, 2},
        {"a change taking alice off her site", {.change = change(alice, "zed", {})}, std::nullopt},
        {"a login on the site the batch freed", {.login = login("alice", "example.com")}, std::nullopt},
        {"a change of an account the batch changed", {.change = change(alice, "zed", {"zed.example"})}, std::nullopt},
        {"a new login whose other site the group has", {.login = login("dave", "x.example", "family"), .change = change(nullptr, std::nullopt, {"x.example", "d.example"})},
         Code::ExistingAccount, 2},
    };
    // The order of the writes is part of the test. Row 3 is refused only because row 2 has just
    // written dave, and row 10 can save a new alice on example.com only because row 9 has renamed
    // the old one to zed.
    std::vector<KRTSavedAccountStore::AccountWrite> writes;
    // The copies share their change requests with `cases` through pointers, so what the batch does
    // to a request can be seen there afterwards.
    for (const auto& c : cases) writes.push_back(c.write);
    const auto before = senders.size();
    std::optional<outside::Result<KRTSavedAccountStore::AccountWriteAnswers>> answers;
    store->writeSavedAccounts(writes, [&](auto a) { answers = std::move(a); });
    scheduler.runUntilIdle();
    // The batch as a whole can succeed while single writes are refused, so this checks the outer
    // result and the loop below checks each answer.
    ASSERT_TRUE(answers && *answers) << "the batch was written";
    ASSERT_EQ((*answers)->size(), cases.size());
    EXPECT_EQ(senders.size(), before + 1) << "one notification for the batch";
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        const auto& answer = (**answers)[k];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(answer.ok(), !c.refusal.has_value());
        if (!c.refusal) continue;
        EXPECT_TRUE(answer.error().is(KRTSavedAccountStoreSaveUserErrorDomain, static_cast<std::int64_t>(*c.refusal)));
        if (!c.conflictWith) continue;
        // A conflict inside the batch has to name an account that got its identifier only in this
        // batch, so the expected value is taken from the answer of the row that wrote it.
        const auto named = *c.conflictWith < 0 ? alice->uniqueIdentifier()
                                               : (**answers)[static_cast<std::size_t>(*c.conflictWith)].value()->uniqueIdentifier();
        EXPECT_EQ(*answer.error().userInfo.at(std::string(KRTSavedAccountStoreConflictingSavedAccountKey)).asString(), named);
    }
    const auto& answered = **answers;
    EXPECT_EQ(answered[7].value()->sites(), (std::vector<std::string>{"e.example", "app.e.example"}));
    EXPECT_EQ(answered[7].value()->sharedGroupID(), KRTSavedAccount::GroupID{"family"});
    // Compared as pointers: both rows have to be answered with the very same record object, the
    // one from the last write.
    EXPECT_EQ(answered[9].value(), answered[11].value()) << "an account written twice is answered with its last record";
    EXPECT_EQ(cases[11].write.change->savedAccount(), answered[11].value()) << "the request points at the stored record";
    // Two accepted changes, rows 9 and 11, give two steps; the refused row 4 gives none.
    EXPECT_EQ(answered[11].value()->revision(), alice->revision() + 2);
    EXPECT_FALSE(cases[12].write.change->savedAccount()) << "a refused new login was not saved";

    // What the snapshots show is what was written, on disk too.
    for (const auto& s : {store, open()}) {
        // A multiset, since order is not under test here while an account stored twice must still
        // show. The two accounts from before and the four accepted new logins make six.
        std::multiset<std::string> shown;
        for (const auto& a : s->savedAccounts()) shown.insert(a->user().value_or("") + "@" + a->sites().front() + (a->sharedGroupID() ? " family" : ""));
        EXPECT_EQ(shown, (std::multiset<std::string>{"zed@zed.example", "carol@shop.example family", "bob@b.example", "dave@d.example family",
                                                     "erin@e.example family", "alice@example.com"}));
    }
}

// A batch the secure item store cannot write (here: another connection changed one of its
// records since this store looked) stores none of its writes; one that touches only other
// records goes ahead. The same for a batch of moves.
TEST_F(SavedAccountStoreTest, ABatchThatCannotBeWrittenStoresNoneOfItsWrites) {
    auto alice = save("alice", "Pw-Alice-1", "alice.example");
    auto bob = save("bob", "Pw-Bob-1", "bob.example");
    // Puts bob's record in the file ahead of what this store knows and keeps the store from
    // looking, so its next write of bob cannot go through.
    noteElsewhere(bob, "bob's note from elsewhere");

    const auto note = [](const KRTSavedAccountPtr& account, std::string text) {
        auto request = std::make_shared<KRTSavedAccountChangeRequest>();
        request->setSavedAccount(account);
        request->notesEntry = std::move(text);
        return KRTSavedAccountStore::AccountWrite{.change = request};
    };
    const auto write = [&](std::vector<KRTSavedAccountStore::AccountWrite> writes) {
        std::optional<outside::Result<KRTSavedAccountStore::AccountWriteAnswers>> answers;
        store->writeSavedAccounts(std::move(writes), [&](auto a) { answers = std::move(a); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(answers.has_value()) << "the completion never ran";
        return answers.value_or(outside::Error("test", 0));
    };
    const auto move = [&](std::vector<KRTSavedAccountStore::AccountMove> moves) {
        std::optional<outside::Result<std::vector<bool>>> moved;
        store->moveSavedAccounts(std::move(moves), [&](auto m) { moved = std::move(m); });
        scheduler.runUntilIdle();
        EXPECT_TRUE(moved.has_value()) << "the completion never ran";
        return moved.value_or(outside::Error("test", 0));
    };
    const auto before = senders.size();
    // alice's note and carol's login would each be accepted on their own. bob's record in the same
    // batch is the one that cannot be written, and the other two have to fall with it.
    auto failed = write({note(alice, "alice's note"), {.login = KRTSavedAccountStore::NewLogin{.user = "carol", .password = "Pw-Carol-1",
                                                                                             .userTypedSite = "carol.example"}},
                         note(bob, "bob's stale note")});
    secrets.push_back("Pw-Carol-1");
    ASSERT_FALSE(failed.ok());
    // The failure is an error of the whole batch and not a refusal within a list of answers: the
    // writes were acceptable, but the store could not take them.
    EXPECT_TRUE(failed.error().is(KRTSavedAccountStoreSaveUserErrorDomain, static_cast<std::int64_t>(KRTSavedAccountStoreSaveUserErrorCode::StoreUnavailable)));
    // The same for moves: bob's cannot be written, so alice's must not happen either.
    auto movedNone = move({{alice, "family"}, {bob, "family"}});
    EXPECT_FALSE(movedNone.ok());
    EXPECT_EQ(senders.size(), before) << "nothing changed, nothing announced";
    // The snapshot and the file are both checked, since a snapshot changed ahead of the failed
    // write would show accounts that were never stored.
    for (const auto& s : {store, open()}) {
        EXPECT_EQ(s->savedAccounts().size(), 2u) << "carol was not saved";
        EXPECT_EQ(s->savedAccountForUniqueIdentifier(alice->uniqueIdentifier())->notesEntry(), std::nullopt);
        EXPECT_TRUE(s->savedAccountsForGroupID({"family"}).empty());
    }

    // Batches that leave bob alone go ahead.
    auto written = write({note(alice, "alice's note")});
    ASSERT_TRUE(written.ok());
    EXPECT_EQ((*written)[0].value()->notesEntry(), std::optional<std::string>("alice's note"));
    // The record is fetched again because the note has just given alice a new one.
    auto moved = move({{store->savedAccountForUniqueIdentifier(alice->uniqueIdentifier()), "family"}});
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(*moved, std::vector<bool>{true});
    EXPECT_EQ(open()->savedAccountsForGroupID({"family"}).size(), 1u);
}

// A batch of moves: each checked as a move of its own, against the store and the moves before it.
TEST_F(SavedAccountStoreTest, ABatchOfMovesChecksEachAgainstTheStoreAndTheOthers) {
    auto inFamily = save("alice", "Pw-G", "example.com", "family");
    auto personal = save("alice", "Pw-P", "example.com");
    auto bob = save("bob", "Pw-B", "b.example");
    auto friendsBob = save("bob", "Pw-F", "b.example", "friends");
    auto marker = run([&](auto done) { store->saveNeverSaveMarkerForProtectionSpace({"never.example", 443, "https", ""}, done); });
    ASSERT_TRUE(inFamily && personal && bob && friendsBob && marker);
    struct Case {
        const char* what;
        KRTSavedAccountPtr account;
        std::optional<std::string> to;
        bool moves;
    };
    // The rows depend on their order: alice's personal account is refused while the group has an
    // alice and allowed once the second row has moved that one away. bob's second request is
    // refused because his first has already put him in the group.
    const Case cases[] = {
        {"alice's personal account onto the group's alice", personal, "family", false},
        {"the group's alice to another group", inFamily, "friends", true},
        {"alice's personal account, now the group's alice has gone", personal, "family", true},
        {"bob into the group", bob, "family", true},
        {"another bob onto the bob the batch moved in", friendsBob, "family", false},
        {"bob into the group he is in now", bob, "family", false},
        {"a never-save marker", marker, "family", false},
        {"nothing", nullptr, "family", false},
    };
    std::vector<KRTSavedAccountStore::AccountMove> moves;
    for (const auto& c : cases) moves.push_back({c.account, c.to});
    const auto before = senders.size();
    std::optional<outside::Result<std::vector<bool>>> moved;
    store->moveSavedAccounts(moves, [&](auto m) { moved = std::move(m); });
    scheduler.runUntilIdle();
    ASSERT_TRUE(moved && *moved);
    ASSERT_EQ((*moved)->size(), std::size(cases));
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ((**moved)[k], cases[k].moves) << cases[k].what;
    // Three moves go through, but they are written together and so announced once.
    EXPECT_EQ(senders.size(), before + 1);
    auto reopened = open();
    // b.example sorts before example.com, hence bob before alice. The friends' bob is missing
    // here, as his move was refused.
    EXPECT_EQ(users(reopened->savedAccountsForGroupID({"family"})), (std::vector<std::string>{"bob", "alice"}));
    EXPECT_EQ(reopened->savedAccountForUniqueIdentifier(personal->uniqueIdentifier())->sharedGroupID(), KRTSavedAccount::GroupID{"family"});
    EXPECT_EQ(reopened->savedAccountForUniqueIdentifier(inFamily->uniqueIdentifier())->sharedGroupID(), KRTSavedAccount::GroupID{"friends"});
}

// A change of a shared account's password goes into the history shared with its group; the
// person's own history stays as it was. Clearing empties both.
TEST_F(SavedAccountStoreTest, AGroupsPasswordChangeIsRecordedInItsSharedHistoryAndAClearEmptiesBoth) {
    auto shared = save("alice", "Pw-Old-1", "example.com", "family");
    secrets.push_back("Pw-New-2");
    auto request = std::make_shared<KRTSavedAccountChangeRequest>();
    request->setSavedAccount(shared);
    request->password = "Pw-New-2";
    auto changed = run([&](auto done) { store->changeSavedAccountWithRequest(request, done); });
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->historyItems().empty());
    ASSERT_EQ(changed->sharedHistoryRecords().size(), 1u);
    EXPECT_EQ(changed->sharedHistoryRecords()[0].password, "Pw-New-2");
    EXPECT_EQ(changed->sharedHistoryRecords()[0].oldPassword, std::optional<std::string>("Pw-Old-1"));
    EXPECT_EQ(open()->savedAccountForUniqueIdentifier(shared->uniqueIdentifier())->sharedHistoryRecords(), changed->sharedHistoryRecords());

    // Taking the account out of its group puts an event in the personal history, so both histories
    // have an entry before the clear. Otherwise the personal one would be empty already, and the
    // check after clearing would show nothing.
    bool moved = false;
    store->_moveSavedAccount(changed, std::nullopt, [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(moved);
    auto current = store->savedAccountForUniqueIdentifier(shared->uniqueIdentifier());
    ASSERT_EQ(current->historyItems().size(), 1u) << "the person's own history tells that sharing stopped";
    EXPECT_EQ(current->sharedHistoryRecords().size(), 1u) << "the shared history is kept";
    run([&](auto done) { store->clearSavedAccountHistory(current, [done] { done(nullptr); }); });
    current = store->savedAccountForUniqueIdentifier(shared->uniqueIdentifier());
    EXPECT_TRUE(current->historyItems().empty());
    EXPECT_TRUE(current->sharedHistoryRecords().empty());
}

// Every way an account joins or leaves a group records the event with the group's name as the
// device knows it (none for a group it does not know), stored and read back as an event.
TEST_F(SavedAccountStoreTest, JoiningOrLeavingAGroupRecordsASharedGroupEvent) {
    // The provider serves the whole process, so its groups are kept here and put back at the end,
    // and the lookups likewise; tests that run later would otherwise see these groups.
    const auto previous = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroups();
    // Three cases of a name: "family" gets one from the provider, "club" only from the lookup set
    // next, and "friends" from neither, which has to be stored as no name.
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups({{"family", "Family"}, {"friends", std::nullopt}, {"club", std::nullopt}});
    // The app's lookups know one group the sharing groups leave unnamed.
    auto lookups = KRTSavedAccount::setSharedGroupLookups(
        {[](const KRTSavedAccount::GroupID& id) { return id.rawValue == "club" ? std::optional<std::string>("Book Club") : std::nullopt; }, nullptr});
    using Event = KRTSavedAccountSharedGroupHistoryItem;
    const auto started = std::string(KRTSavedAccountHistorySharedGroupEventTypeStartedSharing);
    const auto stopped = std::string(KRTSavedAccountHistorySharedGroupEventTypeStoppedSharing);
    // A history entry is a variant, so this picks out the group events and passes over entries of
    // other kinds.
    auto events = [](const std::vector<KRTSavedAccountHistoryEntry>& items) {
        std::vector<std::pair<std::string, std::optional<std::string>>> out;
        for (const auto& item : items)
            if (const auto* event = std::get_if<Event>(&item)) out.emplace_back(event->eventType, event->groupName);
        return out;
    };
    using Events = std::vector<std::pair<std::string, std::optional<std::string>>>;

    // alice goes from personal to "family", "club", "friends" and back to personal. On the way the
    // test uses the single move, a batch of one and the move of the user's own accounts out of a
    // group.
    auto alice = save("alice", "Pw-A", "example.com");
    bool moved = false;
    store->_moveSavedAccount(alice, "family", [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(moved);
    std::optional<outside::Result<std::vector<bool>>> batch;
    for (const char* group : {"club", "friends"}) {
        // Reset, so that the answer of the first round cannot pass for one of the second.
        batch.reset();
        store->moveSavedAccounts({{store->savedAccountForUniqueIdentifier(alice->uniqueIdentifier()), group}},
                                 [&](auto m) { batch = std::move(m); });
        scheduler.runUntilIdle();
        ASSERT_TRUE(batch && *batch && (**batch)[0]) << group;
    }
    store->moveSavedAccountsOriginallyContributedByCurrentUserToPersonalVaultringFromGroupID("friends", false, [&](bool ok) { moved = ok; });
    scheduler.runUntilIdle();
    ASSERT_TRUE(moved);

    const auto reread = open()->savedAccountForUniqueIdentifier(alice->uniqueIdentifier());
    ASSERT_TRUE(reread);
    EXPECT_FALSE(reread->sharedGroupID());
    // Starts are kept in the shared history and stops in the personal one, and a move between
    // groups writes one of each: going from "club" to "friends" stops "Book Club" and starts a
    // group without a name.
    EXPECT_EQ(events(reread->sharedHistoryItems()), (Events{{started, "Family"}, {started, "Book Club"}, {started, std::nullopt}}));
    EXPECT_EQ(events(reread->personalHistoryItems()), (Events{{stopped, "Family"}, {stopped, "Book Club"}, {stopped, std::nullopt}}));
    // The scheduler's clock has not advanced since the moves, so the date of each event has to
    // equal the present time exactly.
    for (const auto& item : reread->personalHistoryItems()) {
        EXPECT_FALSE(KRTSavedAccountHistoryEntryRecord(item).identifier().empty());
        EXPECT_EQ(KRTSavedAccountHistoryEntryRecord(item).date(), outside::dispatch::wallNow());
    }
    KRTOngoingSharingGroupProvider::sharedProvider()->setCachedGroups(previous);
    KRTSavedAccount::setSharedGroupLookups(std::move(lookups));
}
