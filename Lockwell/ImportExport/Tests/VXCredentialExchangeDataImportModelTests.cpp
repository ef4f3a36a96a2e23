/*
 * Sends hand-built credential-exchange batches through the import model into a private
 * saved-account store, then compares the accounts, the model's observable values and the log with
 * what is expected. Small builders make credentials, items and a batch, and the fixture's import
 * helper runs a batch to its end. The walk over the items advances when the scheduler is drained,
 * so a test can look at the state right after a start, or cancel or restart from an observer
 * during the drain. The cases go from merging an item's credentials, through failure records and
 * passkeys, to cancelled and repeated walks.
 */
#include <gtest/gtest.h>

#include "Lockwell/ImportExport/VXCredentialExchangeDataImportModel.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Model = VXCredentialExchangeDataImportModel;
using Reason = Model::FailureReason;
using Credential = HZImportableCredential;

// No value gives an absent field, while an empty string gives a present field with empty text; the
// tests use the absent form for a login without a user name.
HZEditableField text(std::optional<std::string> value) {
    if (!value) return std::nullopt;
    return HZImportableEditableField{std::nullopt, HZImportableEditableField::FieldType::string, std::move(*value), std::nullopt};
}
Credential login(std::optional<std::string> user, std::optional<std::string> password) {
    return {Credential::BasicAuthentication{text(std::move(user)), text(std::move(password))}};
}
// The characters of the secret become the key bytes as they are, with no Base32 decoding, so
// "12345678901234567890" is a 20-byte key that can be compared directly with the stored keyData.
Credential code(std::string secret, std::optional<std::string> user = std::nullopt) {
    Credential::TOTP totp;
    totp.secret = outside::Data(secret.begin(), secret.end());
    totp.algorithm = Credential::TOTP::Algorithm::sha256;
    totp.period = 30;
    totp.digits = 6;
    totp.userName = std::move(user);
    return {totp};
}
// A note needs a field that is present; dereferencing is valid because text returns one for each
// string it is given, even an empty one.
Credential note(std::string content) { return {Credential::Note{*text(std::move(content))}}; }
// Without a key the passkey cannot be imported, but its relying party and user name are still set,
// which lets a test check that the failure record names them.
Credential passkey(std::string rp, std::string user, bool withKey = true) {
    Credential::Passkey made;
    made.credentialID = outside::Data{1, 2, 3};
    made.relyingPartyIdentifier = std::move(rp);
    made.userName = std::move(user);
    made.userHandle = outside::Data{'h'};
    if (withKey) made.key = outside::Data{9, 9, 9};
    return {made};
}
// With no addresses the scope stays absent rather than present and empty.
HZImportableItem item(std::string title, std::vector<Credential> credentials, std::vector<std::string> urls = {}) {
    HZImportableItem made;
    made.title = std::move(title);
    made.credentials = std::move(credentials);
    if (!urls.empty()) {
        made.scope.emplace();
        // As the exchange JSON reads them: an address without a scheme is taken under https.
        for (const auto& url : urls) {
            made.scope->urls.push_back(*outside::URL::parse(url.find("://") == std::string::npos ? "https://" + url : url));
        }
    }
    return made;
}
// All items go under a single account, so an empty list still gives a batch with one account,
// which holds no items.
HZExportedCredentialData batch(std::vector<HZImportableItem> items) {
    HZExportedCredentialData data;
    data.accounts.push_back({});
    data.accounts.back().items = std::move(items);
    return data;
}

// Gives each test a store of its own, a scheduler that it drains by hand and a record of the
// import's log messages.
class CredentialExchangeImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = lockwell::testing::openPrivateSavedAccountStore(home.path());
        ASSERT_TRUE(store);
        // Messages of other categories are dropped, so the tests can compare the whole list
        // exactly without being upset by what the store or other parts log.
        outside::log::setSinkForTesting([this](const outside::log::Record& record) {
            if (record.category == "credentialExchange") logged.push_back(record.message);
        });
    }
    void TearDown() override {
        // The sink captures this fixture, so it is taken out before the members it writes to are
        // destroyed. The store is released before the drain, so its remaining work runs while its
        // directory still exists.
        outside::log::setSinkForTesting(nullptr);
        store.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    // Returns after the drain, so the walk has ended and its results can be read. Items that name
    // an account already in the store come back as conflicts.
    std::shared_ptr<Model> import(std::vector<HZImportableItem> items) {
        auto model = Model::make(batch(std::move(items)), store);
        model->startImport();
        scheduler.runUntilIdle();
        return model;
    }
    // Drains the scheduler so that the account is in the store before an import that should
    // collide with it begins.
    void save(const std::string& user, const std::string& password, const std::string& site) {
        store->saveUser(user, password, site, std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr);
        scheduler.runUntilIdle();
    }
    // A wrong count is recorded as a failure without ending the test, and an empty store gives
    // null, so callers assert the result before using it.
    KRTSavedAccountPtr only() {
        auto accounts = store->savedAccounts();
        EXPECT_EQ(accounts.size(), 1u);
        return accounts.empty() ? nullptr : accounts.front();
    }

    // Declared first and therefore destroyed last, after the store and the directory.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> store;
    std::vector<std::string> logged;
};

TEST_F(CredentialExchangeImportTest, ABatchWithoutItemsCompletesAtOnce) {
    auto model = Model::make(batch({}), store);
    // A batch with nothing to do is not complete from the outset: it still has to be started, and
    // the flag changes when the walk runs, not inside startImport.
    EXPECT_FALSE(model->importDidComplete.get());
    model->startImport();
    EXPECT_TRUE(model->importInProgress.get()) << "marked in progress before the walk runs";
    scheduler.runUntilIdle();
    EXPECT_EQ(model->completedItemCount.get(), 0);
    EXPECT_FALSE(model->importInProgress.get());
    EXPECT_TRUE(model->importDidComplete.get());
    EXPECT_EQ(logged, std::vector<std::string>{"Import completed. Failed: 0 | Completed: 0 | Total: 0"});
    EXPECT_TRUE(store->savedAccounts().empty());
}

TEST_F(CredentialExchangeImportTest, ALoginWithTwoSitesAndACodeBecomesOneEntry) {
    auto model = import({item("Shop", {login("ada", "pw-1"), code("12345678901234567890")},
                              {"https://shop.example.com/login", "https://other.example.org/"})});
    EXPECT_TRUE(model->failedItems.get().empty());
    EXPECT_EQ(model->completedItemCount.get(), 1);
    EXPECT_EQ(model->currentItemTitle.get(), "Shop");
    auto account = only();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->user(), "ada");
    EXPECT_EQ(account->password(), "pw-1");
    EXPECT_EQ(account->customTitle(), "Shop");
    EXPECT_EQ(account->additionalSites(), std::vector<std::string>{"other.example.org"});
    ASSERT_EQ(account->totpGenerators().size(), 1u);
    const std::string secret = "12345678901234567890";
    EXPECT_EQ(account->totpGenerators()[0].keyData(), outside::Data(secret.begin(), secret.end()));
}

// What each credential of an item gives, when several of a kind come in one item.
TEST_F(CredentialExchangeImportTest, GatheringKeepsTheFirstNoteAndCodeAndTheLastLogin) {
    struct Case {
        const char* name;
        std::vector<Credential> credentials;
        std::optional<std::string> user, notes;
        std::string codeSecret;  // empty: no code
    };
    // Two different keys of twenty bytes, so the stored generator shows which of the codes was
    // kept.
    const std::string first = "11111111112222222222", second = "33333333334444444444";
    // User name and key are gathered separately. In the second case the code with the empty secret
    // still supplies "one", while the key comes from the code after it. Order matters too: a
    // code's user name fills the gap left by an earlier login without one, but a later login
    // without one clears it again, as the last case shows.
    const Case cases[] = {
        {"two codes: only the first, its user name only", {login(std::nullopt, "pw"), code(first, "one"), code(second, "two")}, "one",
         std::nullopt, first},
        {"an empty secret leaves room for the next code", {login(std::nullopt, "pw"), code("", "one"), code(second, "two")}, "one",
         std::nullopt, second},
        {"the first of two notes", {login("u", "pw"), note("first"), note("second")}, "u", "first", ""},
        {"a later login replaces a code's user name", {code(first, "from-code"), login(std::nullopt, "pw")}, std::nullopt,
         std::nullopt, first},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so each gets its own site, from site0.example.com to
        // site3.example.com. This avoids conflicts between them and lets the loop below find the
        // account by its site.
        const std::string site = "site" + std::to_string(index++) + ".example.com";
        auto model = import({item("Title", c.credentials, {"https://" + site})});
        EXPECT_TRUE(model->failedItems.get().empty());
        KRTSavedAccountPtr account;
        for (const auto& saved : store->savedAccounts()) {
            if (saved->sites() == std::vector<std::string>{site}) account = saved;
        }
        ASSERT_TRUE(account);
        // An absent and an empty user name count as the same here, since the cases are not about
        // which of the two the store keeps.
        EXPECT_EQ(account->user().value_or(""), c.user.value_or(""));
        EXPECT_EQ(account->notesEntry(), c.notes);
        // Has to stop the case on a mismatch, because the first generator is read next.
        ASSERT_EQ(account->totpGenerators().size(), c.codeSecret.empty() ? 0u : 1u);
        if (!c.codeSecret.empty()) {
            EXPECT_EQ(account->totpGenerators()[0].keyData(), outside::Data(c.codeSecret.begin(), c.codeSecret.end()));
        }
    }
}

TEST_F(CredentialExchangeImportTest, FailedItemsSayWhyAndForWhat) {
    // This account makes the "taken" cases conflict. The password differs from the imported one,
    // so the conflict rests on user name and site, not on equal passwords.
    save("taken", "old", "https://conflict.example.com");
    struct Case {
        const char* name;
        HZImportableItem item;
        std::optional<Model::FailedItem> expected;  // id not compared
    };
    // An absent expectation means the item must leave no record. The Wi-Fi record names neither
    // domain nor user, although the login beside it has both. When a login conflict and a failed
    // passkey meet in one item, the record names the login's site and user, not "rp.example" and
    // "pk".
    const Case cases[] = {
        {"saved", item("Fine", {login("a", "pw")}, {"https://fine.example.com"}), std::nullopt},
        {"a Wi-Fi network beside a login", item("Home", {login("b", "pw"), {Credential::WiFi{}}}, {"https://wifi.example.com"}),
         Model::FailedItem{{}, "Home", {Reason::unsupportedCredentialType}, std::nullopt, std::nullopt}},
        {"a conflict", item("Taken", {login("taken", "new")}, {"https://conflict.example.com/x"}),
         Model::FailedItem{{}, "Taken", {Reason::conflict}, "conflict.example.com", "taken"}},
        {"a conflict and a failed passkey", item("Both", {login("taken", "new"), passkey("rp.example", "pk", false)},
                                                 {"https://conflict.example.com"}),
         Model::FailedItem{{}, "Both", {Reason::conflict | Reason::passkeyImportFailed}, "conflict.example.com", "taken"}},
        // The importer refuses the empty entry; the passkey names what the item was for.
        {"only a failed passkey", item("", {passkey("rp.example", "pk-user", false)}),
         Model::FailedItem{{}, "", {Reason::unknownError | Reason::passkeyImportFailed}, "rp.example", "pk-user"}},
        {"no password", item("Code", {code("12345678901234567890", "coder")}),
         Model::FailedItem{{}, "Code", {Reason::unknownError}, std::nullopt, "coder"}},
    };
    // All cases travel in one batch, so the failure records are expected in the order of the
    // table.
    std::vector<HZImportableItem> items;
    for (const auto& c : cases) items.push_back(c.item);
    auto model = import(items);
    // Failed items count as completed too, so the number is that of all cases.
    EXPECT_EQ(model->completedItemCount.get(), static_cast<std::int64_t>(std::size(cases)));
    auto failed = model->failedItems.get();
    std::size_t next = 0;
    // Walks the table and the records side by side: "next" moves on just for cases that expect a
    // record, so a missing or extra record shows up as a mismatch or in the final count.
    for (const auto& c : cases) {
        if (!c.expected) continue;
        SCOPED_TRACE(c.name);
        ASSERT_LT(next, failed.size());
        auto seen = failed[next++];
        // The id is made during the import and cannot be predicted, so it is blanked before the
        // whole record is compared.
        seen.id = {};
        EXPECT_EQ(seen, *c.expected);
    }
    EXPECT_EQ(next, failed.size());
    // Each failure is logged as it happens, then the end with the counts.
    const std::string conflict = "Error while importing password; the error was a conflict";
    const std::string unknown = "Error while importing password; the error was unknown";
    const std::string passkeyFailed = "Error while importing passkey";
    // Five records give six failure lines. The Wi-Fi item logs none, "Taken" one, "Both" and the
    // untitled passkey two each, and "Code" one. Within an item the password message comes before
    // the passkey message.
    EXPECT_EQ(logged, (std::vector<std::string>{conflict, conflict, passkeyFailed, unknown, passkeyFailed, unknown,
                                                "Import completed. Failed: 5 | Completed: 6 | Total: 6"}));
    EXPECT_EQ(model->numberOfItemsThatFailedToImport(), 5);
    // Six completed less five failed. The Wi-Fi item is among the failed ones even though its
    // login is saved.
    EXPECT_EQ(model->numberOfItemsImportedSuccessfully(), 1);
    // The login beside the Wi-Fi network was saved all the same.
    EXPECT_TRUE(store->savedAccountForURL(*outside::URL::parse("https://wifi.example.com"), "b", "pw"));
}

// The exchange reads an address written without a scheme under https (a URL here is always
// absolute), so the entry and its site come from that address, with nothing left to guess.
TEST_F(CredentialExchangeImportTest, AnAddressWrittenWithoutSchemeIsSavedUnderHttps) {
    auto model = import({item("Bare", {login("ada", "pw")}, {"bare.example.com"})});
    EXPECT_TRUE(model->failedItems.get().empty());
    auto account = only();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->sites(), std::vector<std::string>{"bare.example.com"});
}

TEST_F(CredentialExchangeImportTest, ASavedPasskeyTakesTheItemsTitle) {
    auto model = import({item("My Passkey", {passkey("titled.example", "u1")}), item("", {passkey("untitled.example", "u2")})});
    scheduler.runUntilIdle();
    // Every item goes to the password importer, which refuses one without any entry: the
    // items are recorded for that, and only for that, with no domain or user of their own.
    ASSERT_EQ(model->failedItems.get().size(), 2u);
    // Compares the whole reason, so a passkey failure added to it would be noticed.
    for (const auto& failed : model->failedItems.get()) EXPECT_EQ(failed.reason, Reason{Reason::unknownError});
    EXPECT_EQ(model->failedItems.get()[0].domain, std::nullopt);
    auto passkeys = store->passkeys();
    ASSERT_EQ(passkeys.size(), 2u);
    for (const auto& account : passkeys) {
        // The accounts are told apart by relying party, so the test does not depend on the order
        // in which the store returns them. An empty item title must leave the custom title absent,
        // not empty.
        const bool titled = account->passkeyRelyingPartyID()->rawValue == "titled.example";
        EXPECT_EQ(account->customTitle(), titled ? std::optional<std::string>("My Passkey") : std::nullopt);
        // The identifier crossed as Base64 text and is stored as its bytes again; the handle
        // is kept in Base64.
        ASSERT_TRUE(account->passkeyCredentialID());
        EXPECT_EQ(account->passkeyCredentialID()->rawValue, "AQID");  // standard Base64 of 1, 2, 3
        // The handle is the single byte 'h', 0x68: its bits 011010 00 give "a" and "A", and two
        // padding characters complete the group.
        EXPECT_EQ(account->passkeyUserHandle(), "aA==");
    }
}

TEST_F(CredentialExchangeImportTest, AnImportedPasskeyKeepsItsDatesLargeBlobAndPRFSecrets) {
    auto credential = passkey("blob.example", "u1");
    // The two secrets have different bytes so that a swap would show: 0xA1 must come back as the
    // one with user verification and 0xB2 as the one without. The blob's size of 40 is likewise
    // unlike its three bytes of data, so it must be carried over and not computed from them.
    std::get<Credential::Passkey>(credential.value).fido2Extensions =
        HZImportableFIDO2Extensions{HZImportableFIDO2HMACCredential{HZImportableFIDO2HMACCredential::Algorithm::sha256,
                                                                    outside::Data(32, 0xA1), outside::Data(32, 0xB2)},
                                    HZImportableFIDO2LargeBlob{40, outside::Data{7, 7, 7}}};
    auto dated = item("", {credential});
    // Long before the virtual clock's start, so the import's own date cannot be taken for them.
    dated.created = outside::Date{-2000};
    dated.lastModified = outside::Date{-1000};
    auto model = import({dated, item("", {passkey("plain.example", "u2")})});
    // The list is not expected to be empty: items holding nothing but a passkey are recorded with
    // an unknown error by the password step. What must be absent is the passkey failure.
    for (const auto& failed : model->failedItems.get()) EXPECT_FALSE(failed.reason.contains(Reason::passkeyImportFailed));

    // Read back from disk, so the values are stored, not only held.
    store.reset();
    // The first store has to finish its work before a second one opens the same directory, or the
    // read back could miss the values.
    scheduler.runUntilIdle();
    store = lockwell::testing::openPrivateSavedAccountStore(home.path());
    ASSERT_TRUE(store);
    auto passkeys = store->passkeys();
    ASSERT_EQ(passkeys.size(), 2u);
    for (const auto& account : passkeys) {
        if (account->passkeyRelyingPartyID()->rawValue == "blob.example") {
            EXPECT_EQ(account->creationDate(), outside::Date{-2000});
            EXPECT_EQ(account->creationDateForPasskey(), outside::Date{-2000});
            EXPECT_EQ(account->lastModifiedDate(), outside::Date{-1000});
            EXPECT_EQ(account->passkeyLargeBlob(), (outside::Data{7, 7, 7}));
            EXPECT_EQ(account->passkeyLargeBlobSize(), 40u);
            EXPECT_EQ(account->passkeyPRFWithUV(), outside::Data(32, 0xA1));
            EXPECT_EQ(account->passkeyPRFWithoutUV(), outside::Data(32, 0xB2));
        } else {
            // Without dates the passkey is dated by its import, and it has no extensions.
            EXPECT_GE(account->creationDate(), outside::Date{0});
            EXPECT_EQ(account->lastModifiedDate(), account->creationDate());
            EXPECT_FALSE(account->passkeyLargeBlob());
            EXPECT_FALSE(account->passkeyPRFWithUV());
        }
    }
}

TEST_F(CredentialExchangeImportTest, CancellingBetweenItemsLeavesTheImportUnfinished) {
    auto model = Model::make(batch({item("A", {login("a", "pw")}, {"https://a.example.com"}),
                                    item("B", {login("b", "pw")}, {"https://b.example.com"})}),
                             store);
    // The observer runs inside the walk, as the count becomes 1, so the cancel falls after "A" is
    // finished and before "B" is begun.
    auto subscription = model->completedItemCount.observe([&](std::int64_t, std::int64_t count) {
        if (count == 1) model->importTask.get()->cancel();
    });
    model->startImport();
    scheduler.runUntilIdle();
    EXPECT_EQ(model->completedItemCount.get(), 1);
    // A cancelled walk resets nothing: the import still reads as in progress and never as
    // complete, which is how it differs from one that reached its end.
    EXPECT_TRUE(model->importInProgress.get());
    EXPECT_FALSE(model->importDidComplete.get());
    EXPECT_TRUE(logged.empty()) << "no completion message";
    EXPECT_EQ(store->savedAccounts().size(), 1u);
}

TEST_F(CredentialExchangeImportTest, StartingAgainWalksTheWholeBatchOnceMore) {
    auto model = import({item("A", {login("a", "pw")}, {"https://a.example.com"}), item("B", {login("b", "pw")}, {"https://b.example.com"})});
    ASSERT_TRUE(model->importDidComplete.get());
    auto firstTask = model->importTask.get();
    std::vector<std::int64_t> counts;
    // Subscribed after the first walk, so it sees the second alone: the count goes back to 0 and
    // then rises by one for each item.
    auto subscription = model->completedItemCount.observe([&](std::int64_t, std::int64_t count) { counts.push_back(count); });
    model->startImport();
    // Starting again cancels the previous task even when its walk has already ended, and puts a
    // new task in its place.
    EXPECT_TRUE(firstTask->isCancelled());
    EXPECT_NE(model->importTask.get(), firstTask);
    EXPECT_TRUE(model->importDidComplete.get()) << "kept until the new walk ends";
    scheduler.runUntilIdle();
    EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 1, 2}));
    // Each item went to the store again, now as a conflict with what the first walk saved.
    ASSERT_EQ(model->failedItems.get().size(), 2u);
    EXPECT_TRUE(model->failedItems.get()[1].reason.contains(Reason::conflict));
    // Still the two accounts of the first walk: a conflict neither adds an account nor replaces
    // one.
    EXPECT_EQ(store->savedAccounts().size(), 2u);
}

// A start while the running walk is in the middle of an item: that walk stops after it. Its
// failed record stays beside the new walk's, and it counts, so the imported count is right.
TEST_F(CredentialExchangeImportTest, AWalkReplacedDuringAnItemKeepsItsRecordAndItsCount) {
    struct Case {
        const char* name;
        bool firstAsync;  // the replaced walk begun by startImportAsync rather than startImport
    };
    for (const auto& c : {Case{"a walk in its own task", false}, Case{"a walk awaited by its caller", true}}) {
        SCOPED_TRACE(c.name);
        logged.clear();
        // The store is shared by both rounds, so the number saved is measured from here: 0 in the
        // first round and 2 in the second.
        const auto before = store->savedAccounts().size();
        // Sites of each case's own, so the first case's accounts conflict with nothing here.
        const std::string site = c.firstAsync ? "awaited" : "tasked";
        auto model = Model::make(batch({item("Home", {login("h", "pw"), {Credential::WiFi{}}}, {"https://home." + site + ".example"}),
                                        item("Shop", {login("s", "pw")}, {"https://shop." + site + ".example"})}),
                                 store);
        bool restarted = false;
        // The title is published when an item begins, which places the restart in the middle of
        // "Home". The flag is set before startImport because the new walk publishes "Home" again,
        // and without it each walk would start another.
        auto subscription = model->currentItemTitle.observe([&](const auto&, const std::optional<std::string>& title) {
            if (restarted || title != std::optional<std::string>("Home")) return;
            restarted = true;
            model->startImport();
        });
        bool firstEnded = false;
        if (c.firstAsync)
            model->startImportAsync([&] { firstEnded = true; });
        else
            model->startImport();
        scheduler.runUntilIdle();
        ASSERT_TRUE(restarted);
        EXPECT_EQ(firstEnded, c.firstAsync) << "the replaced walk ends";
        // The replaced walk's "Home" counts too, with its record: "Shop" is the one imported.
        EXPECT_EQ(model->completedItemCount.get(), 3);
        // Three completed less two failed. Were the replaced walk's record kept but its item not
        // counted, this would give 2 - 2 = 0 although "Shop" was saved.
        EXPECT_EQ(model->numberOfItemsImportedSuccessfully(), 1);
        // The replaced walk's "Home", then the new walk's "Home" (now also a conflict).
        ASSERT_EQ(model->failedItems.get().size(), 2u);
        EXPECT_EQ(model->failedItems.get()[0].reason, Reason{Reason::unsupportedCredentialType});
        EXPECT_EQ(model->failedItems.get()[1].reason.rawValue, Reason::unsupportedCredentialType | Reason::conflict);
        // The total is the size of the batch, not of the work done, so after a restart the
        // completed number can exceed it, here 3 against 2.
        EXPECT_EQ(logged.back(), "Import completed. Failed: 2 | Completed: 3 | Total: 2");
        // "Home" was saved by the replaced walk and "Shop" by the new one; the second "Home" is a
        // conflict and adds nothing.
        EXPECT_EQ(store->savedAccounts().size(), before + 2) << "the replaced walk left the second item to the new one";
    }
}

TEST_F(CredentialExchangeImportTest, CancellingTheCallersTaskStopsAnAwaitedWalkBetweenItems) {
    auto model = Model::make(batch({item("A", {login("a", "pw")}, {"https://a.example.com"}),
                                    item("B", {login("b", "pw")}, {"https://b.example.com"})}),
                             store);
    // An awaited walk is stopped through a task that the caller makes and passes in, not through
    // the model's importTask.
    auto caller = std::make_shared<Model::ImportTask>();
    auto subscription = model->completedItemCount.observe([&](std::int64_t, std::int64_t count) {
        if (count == 1) caller->cancel();
    });
    bool ended = false;
    model->startImportAsync([&] { ended = true; }, caller);
    scheduler.runUntilIdle();
    // The callback also runs for a walk that was cancelled, so it tells that the walk has ended,
    // not that the batch is done; importDidComplete tells the two apart.
    EXPECT_TRUE(ended);
    EXPECT_EQ(model->completedItemCount.get(), 1);
    EXPECT_TRUE(model->importInProgress.get());
    EXPECT_FALSE(model->importDidComplete.get());
    EXPECT_EQ(store->savedAccounts().size(), 1u);
}

TEST_F(CredentialExchangeImportTest, StartImportAsyncReportsTheEndOfItsWalk) {
    auto model = Model::make(batch({item("A", {login("a", "pw")}, {"https://a.example.com"})}), store);
    bool ended = false;
    model->startImportAsync([&] { ended = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(model->importDidComplete.get());
    // An awaited walk leaves no task in the model, unlike startImport, so code reading importTask
    // has to allow for null.
    EXPECT_FALSE(model->importTask.get());
}

}  // namespace
