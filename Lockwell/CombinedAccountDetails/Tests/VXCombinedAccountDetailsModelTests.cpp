/*
 * Exercises the account details model, the actions, header and callout row around it, and the
 * password history it opens. A typical test builds an account from a few field values, makes a
 * model over it, drives the model through its settable values or the action functions, and then
 * reads those values or the calls a recording store kept. The model finds that store through a
 * dependency scope, so the scope has to be open before a model is made. Work put on the main queue
 * waits until a test runs the scheduler, which is why several expectations are split into those
 * before and those after runUntilIdle().
 */
#include <gtest/gtest.h>

#include <vector>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/CombinedAccountDetails/VXAccountDetailsCalloutRow.h"
#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/SharedComponents/VXDateFormatter.h"
#include "Lockwell/SharedComponents/VXIgnoresInitialFocusViewModifier.h"
#include "Lockwell/CombinedAccountDetails/VXAccountHistoryModel.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsActions.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsDeletion.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsHeader.h"
#include "Lockwell/CombinedAccountDetails/VXCombinedAccountDetailsModel.h"
#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyIcon.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Lockwell/Tests/Support/VXAccountStoreMock.h"
#include "Lockwell/Tests/Support/VXProviderMocks.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/Queue.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountChangeRequest.h"
#include "Outside/Marrowin/Support/KRTDevice.h"
#include "Outside/Testing/TemporaryDirectory.h"
#include "Outside/UI/Inspector.h"
#include "Outside/Marrowin/SecurityUpgrades/Tests/Helpers/StoredSession.h"

namespace {

using Answer = VXCombinedAccountDetailsModel::UncommittedChangesAnswer;
using Reason = VXCombinedAccountDetailsModel::UncommittedChangesAlertReason;

// Hands back a model already in edit mode whose password input "new" differs from the stored
// "old", the two conditions hasUnsavedChanges() looks at. The account has no website and no unique
// identifier, so it suits only tests that do not depend on either.
std::shared_ptr<VXCombinedAccountDetailsModel> editedModel() {
    KRTSavedAccount::Fields fields;
    fields.user = "alice";
    fields.password = "old";
    auto model = VXCombinedAccountDetailsModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
    model->toggleEditing();
    model->passwordInputString.set("new");
    return model;
}

}  // namespace

// The model over an account store that keeps the change requests it is handed.
namespace {

using Sources = VXCombinedAccountDetailsModel::Sources;
using Type = VXEditableCredentialAutoFillSource::SourceType;

// Change and clear requests stop here: they are noted and the account itself stays as it was. A
// test that needs the model to see a changed account therefore builds one and passes it in through
// refresh() or setAccount(). Deletions are noted too, but then go on to the base mock.
class EditRecordingAccountStore : public VXAccountStoreMock {
public:
    // Calls start() once a shared_ptr already owns the store, which a call from inside the
    // constructor could not offer. Creating the store without going through here would leave it
    // unstarted.
    static std::shared_ptr<EditRecordingAccountStore> make(std::shared_ptr<KRTSavedAccountStore> saved) {
        std::shared_ptr<EditRecordingAccountStore> store(new EditRecordingAccountStore(std::move(saved), nullptr));
        store->start();
        return store;
    }
    // Requests pile up in the order they arrive and stay until the test ends, so a test that saves
    // more than once looks at back().
    void changeSavedAccount(std::shared_ptr<KRTSavedAccountChangeRequest> request) override { requests.push_back(request); }
    // The completion goes through the main queue even though nothing is left to do, so a caller
    // never sees it run inside this call. The history test relies on that gap to slip in an
    // account reload before the clear finishes.
    void clearHistory(const KRTSavedAccountPtr& savedAccount, Done completion) override {
        cleared.push_back(savedAccount);
        outside::dispatch::Queue::main()->async(std::move(completion));
    }
    std::vector<KRTSavedAccountPtr> cleared;
    // Two things can refuse a change: the switch below, which a test turns off to play a store
    // that accepts nothing, and a request that carries no difference. Save stays unavailable in
    // either case.
    bool canChangeSavedAccount(const KRTSavedAccountChangeRequest& request) const override { return acceptsChanges && request.hasChanges(); }
    bool acceptsChanges = true;
    // The types are noted before the mock takes over, and the completion is handed on rather than
    // called here, so it runs exactly when the mock decides.
    void deleteCredentialTypes(KRTSavedAccountCredentialTypes types, const VXAccount& account, Done completion) override {
        deleted.push_back(types);
        VXAccountStoreMock::deleteCredentialTypes(types, account, std::move(completion));
    }
    std::vector<std::shared_ptr<KRTSavedAccountChangeRequest>> requests;
    std::vector<KRTSavedAccountCredentialTypes> deleted;

private:
    using VXAccountStoreMock::VXAccountStoreMock;
};

// Gives each test its own account store in a temporary home. Members are destroyed in reverse
// order of declaration, so the scheduler and the home directory outlive the stores and the scope
// that depend on them.
class DetailsEditTest : public ::testing::Test {
protected:
    // Works from the inside out: the saved account store in the temporary home, the recording
    // store over it, then the scope that makes the recording store the one models find. If the
    // first cannot be opened, the assertion ends the set-up and the test body does not run.
    void SetUp() override {
        saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        ASSERT_TRUE(saved);
        store = EditRecordingAccountStore::make(saved);
        // The explicit conversion to the base pointer gives the override the type that the account
        // store key stands for, not that of the recording subclass.
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore,
                                                                                                   std::shared_ptr<VXAccountStore>(store)));
    }
    // The order matters. The scope goes first so that nothing can look the store up any more, then
    // the references to both stores are dropped, and then tasks still queued are run while the
    // home override is in place. Removing the override earlier would let those late tasks work in
    // the real home directory.
    void TearDown() override {
        scope.reset();
        store.reset();
        saved.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    // Starts from one fixed account, "alice" with the password "old" at shop.example, and lets
    // `change` edit the fields before the account is built. Passing nullptr keeps the defaults.
    // Because the unique identifier is fixed, two calls give two values of the same account, which
    // is what the refresh tests need.
    static VXAccount account(std::function<void(KRTSavedAccount::Fields&)> change) {
        KRTSavedAccount::Fields fields;
        fields.uniqueIdentifier = "unique-alice";
        fields.user = "alice";
        fields.password = "old";
        outside::marrowin::ProtectionSpace space;
        space.host = "shop.example";
        fields.protectionSpaces = {space};
        if (change) change(fields);
        return VXAccount(KRTSavedAccount::make(std::move(fields)));
    }

    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<EditRecordingAccountStore> store;
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
};

// The model's own rules, over a store of the test's own: ending an edit reaches the account
// store, which would otherwise be the process's shared one, in the home of whoever runs it.
class VXCombinedAccountDetailsModelTest : public DetailsEditTest {};

// Takes the two conditions away one at a time. Typing "old" again removes the difference while
// editing goes on; then the difference is put back and only the edit flag is cleared, so the last
// result can come from nothing but the flag.
TEST_F(VXCombinedAccountDetailsModelTest, UnsavedChangesNeedEditModeAndADifference) {
    auto model = editedModel();
    EXPECT_TRUE(model->hasUnsavedChanges());
    model->passwordInputString.set("old");
    EXPECT_FALSE(model->hasUnsavedChanges());
    model->passwordInputString.set("new");
    model->isEditing.set(false);
    EXPECT_FALSE(model->hasUnsavedChanges());
}

// Discarding tells the handler true and ends editing; keeping on tells it false and leaves edit
// mode as it was. Either answer also clears the reason, which takes the prompt away.
TEST_F(VXCombinedAccountDetailsModelTest, PromptAnswersReachTheHandlerOnce) {
    struct Case {
        Answer answer;
        bool confirmed;
        bool stillEditing;
    };
    for (const Case& c : {Case{Answer::discard, true, false}, Case{Answer::keepEditing, false, true}}) {
        auto model = editedModel();
        std::vector<bool> calls;
        model->presentUncommittedChangesAlert(Reason::defaultReason, [&](bool ok) { calls.push_back(ok); });
        EXPECT_EQ(model->uncommittedChangesAlertReason.get(), Reason::defaultReason);
        model->answerUncommittedChangesAlert(c.answer);
        // A second answer, as from a double click, must find no handler left. Were the handler
        // kept after its first use, `calls` would hold two entries and the comparison below would
        // fail on length alone.
        model->answerUncommittedChangesAlert(c.answer);
        EXPECT_EQ(calls, std::vector<bool>{c.confirmed});
        EXPECT_EQ(model->isEditing.get(), c.stillEditing);
        EXPECT_FALSE(model->uncommittedChangesAlertReason.get());
    }
}

// Only one handler can wait at a time, so the first is turned down the moment the second request
// arrives, before any answer is given. The number in `calls` names the handler and its sign the
// answer: -1 is the first being told no, 2 the second being told yes.
TEST_F(VXCombinedAccountDetailsModelTest, ANewerRequestTellsThePendingOneNo) {
    auto model = editedModel();
    std::vector<int> calls;
    model->presentUncommittedChangesAlert(Reason::defaultReason, [&](bool ok) { calls.push_back(ok ? 1 : -1); });
    model->presentUncommittedChangesAlert(Reason::automaticPasswordChange, [&](bool ok) { calls.push_back(ok ? 2 : -2); });
    model->answerUncommittedChangesAlert(Answer::discard);
    EXPECT_EQ(calls, (std::vector<int>{-1, 2}));
    // Discarding also puts the input back to the committed password, so the typed "new" is gone.
    EXPECT_EQ(model->passwordInputString.get(), "old");
}

// Reduces each source to its text and the number of its kind, leaving out the identifier, which an
// expected value could not name in advance. In the tables below 0 is a saved website, 1 a
// passkey's site, 2 an extra site and 3 an app.
std::vector<std::pair<std::string, int>> textsAndKinds(const Sources& sources) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& source : sources) out.emplace_back(source.website, source.type.caseNumber());
    return out;
}

// Three strings tell the steps of a save apart: what is typed, what the request carries, and what
// the model then shows as committed. They differ when the title is blank: three spaces trim to "",
// the request and the input hold "", and the committed title falls back to the website,
// shop.example.
TEST_F(DetailsEditTest, SavingTrimsTheTitleAndCommitsTheInputs) {
    struct Case {
        std::string typed, sent, committed;
    };
    // Trimming has to know Unicode spaces such as the no-break, ideographic, em and thin space,
    // not just ASCII ones. Only the ends are cut: the blanks inside the last title stay, and its
    // accented letters, which are several bytes each in UTF-8, come through whole.
    for (const Case& c : {Case{"  Shopping  ", "Shopping", "Shopping"}, Case{"   ", "", "shop.example"},
                          Case{"\u00a0Shopping\u3000", "Shopping", "Shopping"}, Case{"\u2003\u3000\n", "", "shop.example"},
                          Case{"\u2009Caf\u00e9 \u00e0 la carte\u202f", "Caf\u00e9 \u00e0 la carte", "Caf\u00e9 \u00e0 la carte"}}) {
        auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
        model->toggleEditing();
        model->titleInputString.set(c.typed);
        model->passwordInputString.set("new");
        // Toggling while in edit mode is the save: it sends the request, commits the inputs and
        // leaves edit mode.
        model->toggleEditing();
        // All cases share the fixture's store, so earlier requests are still in the list and the
        // newest is the one to look at. The assertion keeps back() from being called on an empty
        // list.
        ASSERT_FALSE(store->requests.empty());
        EXPECT_EQ(store->requests.back()->customTitle, c.sent);
        EXPECT_EQ(store->requests.back()->password, "new");
        EXPECT_EQ(model->titleInputString.get(), c.sent);
        EXPECT_EQ(model->titleCommittedValue.get(), c.committed);
        EXPECT_EQ(model->passwordCommittedValue.get(), "new");
        EXPECT_FALSE(model->isEditing.get());
    }
}

// Ending an edit does not first ask whether anything differs. The store's canChangeSavedAccount()
// would answer false for this request, so that question decides whether Save is offered, not
// whether toggling sends.
TEST_F(DetailsEditTest, SaveWithoutChangesStillReachesTheStore) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    model->toggleEditing();
    model->toggleEditing();
    ASSERT_EQ(store->requests.size(), 1u);
    EXPECT_FALSE(store->requests.front()->hasChanges());
}

// A verification code generator that was set up but not saved counts as a change just as typed
// text does. With it, cancelling only raises the alert and editing goes on; once it is taken away
// again, the same call leaves edit mode without asking.
TEST_F(DetailsEditTest, CancelLeavesAtOnceOnlyWithoutChanges) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    model->toggleEditing();
    model->totpGenerator.set(*KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQ"));
    model->cancelEditing();
    EXPECT_TRUE(model->showCancelEditingAlert.get());
    EXPECT_TRUE(model->isEditing.get());

    // The alert flag is lowered by hand, as closing the alert would do. Left raised, it would make
    // the check after the second cancel meaningless.
    model->showCancelEditingAlert.set(false);
    model->totpGenerator.set(std::nullopt);
    model->cancelEditing();
    EXPECT_FALSE(model->showCancelEditingAlert.get());
    EXPECT_FALSE(model->isEditing.get());
    // This flag records that edit mode was entered at some point, so leaving does not lower it
    // again.
    EXPECT_TRUE(model->hasEnteredEditMode.get());
}

// The arriving account wins over everything unsaved: the typed note gives way to the stored one in
// both the input and the committed value, and the generator goes because the new account has none.
TEST_F(DetailsEditTest, ARefreshWhileEditingDropsTheEdits) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    model->toggleEditing();
    model->notesInputString.set("typed");
    model->totpGenerator.set(*KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQ"));
    const VXAccount changed = account([](auto& f) { f.notesEntry = "stored"; });
    // The model's account is replaced first and refresh() is then given the same value, so the
    // inputs are rebuilt from an account the model already holds.
    model->account.set(changed);
    model->refresh(changed);
    EXPECT_FALSE(model->isEditing.get());
    EXPECT_EQ(model->notesInputString.get(), "stored");
    EXPECT_EQ(model->notesCommittedValue.get(), "stored");
    EXPECT_FALSE(model->totpGenerator.get());
}

// Clearing the reason is how a prompt disappears without a button being pressed, and the waiting
// handler must still hear something, so it is told false. The second request starts afresh and is
// answered with save, which counts as true. No handler may remain afterwards, since a leftover one
// could be called by a later prompt.
TEST_F(DetailsEditTest, ThePromptClosingWithoutAnAnswerSaysNo) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    model->uncommittedChangesAlertReason.set(std::nullopt);  // nothing waits: nothing happens
    std::vector<bool> answers;
    model->showUncommittedChangesAlert(Reason::automaticPasswordChange, [&](bool ok) { answers.push_back(ok); });
    model->uncommittedChangesAlertReason.set(std::nullopt);
    model->showUncommittedChangesAlert(Reason::automaticPasswordChange, [&](bool ok) { answers.push_back(ok); });
    model->answerUncommittedChangesAlert(Answer::save);
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_FALSE(model->hasPendingUncommittedChangesHandler());
}

TEST_F(DetailsEditTest, DeletingThePasswordShowsAZeroWidthSpaceUntilTheAccountChanges) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    bool done = false;
    model->deletePassword([&] { done = true; });
    // Read before the scheduler runs: the placeholder shows as soon as the deletion is asked for,
    // while `done` is set only once the queued work has finished.
    EXPECT_EQ(model->passwordInputString.get(), "\u200B");
    scheduler.runUntilIdle();
    EXPECT_TRUE(done);
    EXPECT_EQ(store->deleted, std::vector<KRTSavedAccountCredentialTypes>{KRTSavedAccountCredentialTypePassword});
}

// Expected values are ordered lists of text and kind, so the order of the rows is checked along
// with their content. Each case edits the default account, which has a password and shop.example.
TEST_F(DetailsEditTest, TheWebsiteListFollowsTheAccountsCredentials) {
    // The two app addresses differ in whether they carry a name, and that alone decides between
    // the app kind and the extra site kind in the third case.
    const std::string app = KRTSavedAccountAppURL::appURLForAppID("example.notes", "Notes Pad")->absoluteString();
    const std::string bareApp = KRTSavedAccountAppURL::appURLForAppID("example.bare", std::nullopt)->absoluteString();
    // Fills in the credential ID and the relying party together; the relying party is what turns
    // up in the list as the passkey's site.
    auto passkey = [](KRTSavedAccount::Fields& f) {
        f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"login.example"};
    };
    struct Case {
        std::function<void(KRTSavedAccount::Fields&)> fields;
        std::vector<std::pair<std::string, int>> expected;
    };
    // The field functions capture the two app addresses and `passkey` by reference. That holds
    // because those locals live until the end of the test, as the table does.
    const std::vector<Case> cases = {
        // A passkey only: its site first, then the saved websites; stored extra sites unlisted.
        {[&](auto& f) { passkey(f); f.password.reset(); f.additionalSites = {"more.example"}; },
         {{"login.example", 1}, {"shop.example", 0}}},
        // Password and passkey: the passkey's site among the extra sites is listed once, as its own.
        {[&](auto& f) { passkey(f); f.additionalSites = {"login.example", "more.example"}; },
         {{"shop.example", 0}, {"login.example", 1}, {"more.example", 2}}},
        // An app with a name is an app; one without stays an extra site, its text kept.
        {[&](auto& f) { f.additionalSites = {app, bareApp}; }, {{"shop.example", 0}, {app, 3}, {bareApp, 2}}},
        // No website of its own: only the extra sites are listed.
        {[&](auto& f) { f.protectionSpaces.clear(); f.additionalSites = {"more.example"}; }, {{"more.example", 2}}},
    };
    for (const Case& c : cases) {
        auto model = VXCombinedAccountDetailsModel::make(account(c.fields));
        EXPECT_EQ(textsAndKinds(model->credentialAutoFillSources.get()), c.expected);
        // A fresh model has nothing edited, so the committed list and the working copy have to
        // start out equal.
        EXPECT_EQ(model->credentialAutoFillSources.get(), model->uncommittedCredentialAutoFillSources.get());
    }
}

TEST_F(DetailsEditTest, SavedWebsitesPairUpToTheShorterList) {
    const auto sources = VXCombinedAccountDetailsModel::savedWebsiteSources({"a.example", "b.example", "c.example"}, {"www.a.example", "b.example"});
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].website, "a.example");
    // std::get throws when the source holds another kind, so this line checks the kind as well as
    // the internal site.
    EXPECT_EQ(std::get<Type::SavedAccountWebsite>(sources[0].type.value).internalSite, "www.a.example");
}

// With only a passkey, the website list leaves out "more.example", as the table of the list test
// shows. A request built from the visible rows alone would therefore erase that site on the next
// save. Both stored sites must come back in their stored order, and a model nobody edited must
// give a request without changes.
TEST_F(DetailsEditTest, SavingKeepsTheStoredSitesTheListDoesNotShow) {
    auto passkey = [](KRTSavedAccount::Fields& f) {
        f.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
        f.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"login.example"};
        f.additionalSites = {"login.example", "more.example"};
    };
    for (bool withPassword : {true, false}) {
        auto model = VXCombinedAccountDetailsModel::make(account([&](auto& f) {
            passkey(f);
            if (!withPassword) f.password.reset();
        }));
        auto request = model->makeChangeRequest();
        EXPECT_EQ(request->additionalSites, (std::vector<std::string>{"login.example", "more.example"}));
        EXPECT_FALSE(request->hasChanges());
    }
}

// Editing works on a copy of the list, and makeChangeRequest() reads only the committed one. The
// added row is thus invisible to the first request and present in the second.
TEST_F(DetailsEditTest, AnEditedWebsiteListReachesTheStoreOnlyAfterItIsCommitted) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    model->toggleEditing();
    Sources working = model->uncommittedCredentialAutoFillSources.get();
    working.push_back({outside::UUID::random(), "extra.example", {Type::AdditionalWebsite{}}});
    model->uncommittedCredentialAutoFillSources.set(working);
    EXPECT_FALSE(model->makeChangeRequest()->hasChanges());
    model->credentialAutoFillSources.set(working);
    auto request = model->makeChangeRequest();
    EXPECT_TRUE(request->hasChanges());
    // One list of rows is split again by kind: the row the account started with goes back to
    // `sites` and the added one to `additionalSites`, with neither appearing in both.
    EXPECT_EQ(request->sites, std::vector<std::string>{"shop.example"});
    EXPECT_EQ(request->additionalSites, std::vector<std::string>{"extra.example"});
}

// --- What the view's controls do --------------------------------------------------------------

TEST_F(DetailsEditTest, AConfirmedDeletionRemovesWhatWasAskedFor) {
    using Kind = _HZDeleteKind;
    // `deleted` lists the calls expected at the store, each with the credential types it names. An
    // empty list means that the store must not be asked to delete credentials at all.
    struct Case {
        Kind kind;
        std::vector<KRTSavedAccountCredentialTypes> deleted;
    };
    // The types combine as bits, so password and passkey together are one call with 3, that is 1 |
    // 2, and not two calls. The last two kinds make no such call; for the verification code the
    // effect shows in the model instead.
    const Case cases[] = {
        {Kind::password, {1}}, {Kind::passkey, {2}}, {Kind::passwordAndPasskey, {3}}, {Kind::diskwardRecoveryKey, {9}},
        {Kind::verificationCode, {}}, {Kind::signInWithZantic, {}},
    };
    for (const Case& c : cases) {
        // The store outlives each case, so its record is emptied to keep one case's deletion from
        // counting in the next.
        store->deleted.clear();
        // Every account gets a generator, so that its disappearance for one kind and its survival
        // for the others can both be seen.
        auto model = VXCombinedAccountDetailsModel::make(account([](auto& f) { f.totpGenerators = {*KRTTOTPGenerator::initWithBase32EncodedKey("GEZDGNBVGY3TQOJQ")}; }));
        // The kind is not an argument of the deletion; it is read from the model, so it must be
        // set before the call below.
        model->accountDetailDeletionKind.set(c.kind);
        bool done = false;
        VXCombinedAccountDetailsActions::performConfirmedDeletion(model, [&] { done = true; });
        scheduler.runUntilIdle();
        EXPECT_TRUE(done);
        EXPECT_EQ(store->deleted, c.deleted) << static_cast<int>(c.kind);
        EXPECT_EQ(model->totpGenerator.get().has_value(), c.kind != Kind::verificationCode);
    }
}

// Whether editing ends depends on the account the model holds when the deletion is done, not on
// the deletion itself. In both rounds a passkey is deleted; only where the account carries a
// recently deleted date does edit mode end, since otherwise there is still an account to edit.
TEST_F(DetailsEditTest, ADeletionEndsEditingOnlyWhenTheAccountWentToRecentlyDeleted) {
    for (bool deleted : {false, true}) {
        auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
        model->toggleEditing();
        model->account.set(account([&](auto& f) {
            f.uniqueIdentifier = "unique-alice-changed";  // a new value, not the same account again
            // Having a date at all is what marks the account here; the value 1000 plays no part in
            // the result.
            if (deleted) f.recentlyDeletedDate = outside::Date{1000};
        }));
        model->accountDetailDeletionKind.set(_HZDeleteKind::passkey);
        VXCombinedAccountDetailsActions::performConfirmedDeletion(model);
        scheduler.runUntilIdle();
        EXPECT_EQ(model->isEditing.get(), !deleted);
    }
}

// Walks through the ways to be refused: no difference yet, then a difference that is accepted,
// then the same difference with a store that turns everything down. The typed password stays in
// place for the last step, so only the store's answer can have changed the result.
TEST_F(DetailsEditTest, SaveIsOfferedOnlyForAChangeTheStoreAccepts) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    model->toggleEditing();
    EXPECT_FALSE(VXCombinedAccountDetailsActions::canSave(*model));
    model->passwordInputString.set("new");
    EXPECT_TRUE(VXCombinedAccountDetailsActions::canSave(*model));
    store->acceptsChanges = false;
    EXPECT_FALSE(VXCombinedAccountDetailsActions::canSave(*model));
}

TEST_F(DetailsEditTest, RecoverAndStopSharingAsksAboutTheShownAccountOnly) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    VXCombinedAccountDetailsActions::askToRecoverAndStopSharing(*model);
    // The configuration is optional and is dereferenced on the next line, so the test has to stop
    // here if none was set.
    ASSERT_TRUE(model->recoverToMyVorerodidAlertConfiguration.get());
    EXPECT_EQ(model->recoverToMyVorerodidAlertConfiguration.get()->accounts, std::vector<VXAccount>{model->account.get()});
}

// The second account has no website, and the call must then open nothing. One recorded address
// after two calls shows both halves of the rule.
TEST_F(DetailsEditTest, VisitWebsiteOpensTheAccountsSite) {
    std::vector<std::string> opened;
    outside::ui::OpenURLAction openURL{[&](const std::string& url) { opened.push_back(url); }};
    VXCombinedAccountDetailsActions::visitWebsite(account(nullptr), openURL);
    VXCombinedAccountDetailsActions::visitWebsite(account([](auto& f) { f.protectionSpaces.clear(); }), openURL);
    ASSERT_EQ(opened.size(), 1u);
    // Looks for the host inside the address and leaves the scheme and any path open.
    EXPECT_NE(opened.front().find("shop.example"), std::string::npos);
}

// Driftpass sharing is allowed for just one setting of the three flags, (false, false, true). Each
// of the following lines flips one of them and must be refused, so every flag is shown to matter
// by itself.
TEST_F(DetailsEditTest, SharingRoutesFollowWhereTheDetailsAreShown) {
    const VXAccount own = account([](auto& f) { f.isOneTimeSharable = true; });
    const VXAccount mock(VXAccount::MockData{});
    EXPECT_FALSE(VXCombinedAccountDetailsActions::canShareWithGroups(mock, false, false));
    EXPECT_FALSE(VXCombinedAccountDetailsActions::canShareWithGroups(own, true, false));
    EXPECT_TRUE(VXCombinedAccountDetailsActions::canShareWithDriftpass(own, false, false, true));
    EXPECT_FALSE(VXCombinedAccountDetailsActions::canShareWithDriftpass(own, true, false, true));
    EXPECT_FALSE(VXCombinedAccountDetailsActions::canShareWithDriftpass(own, false, true, true));
    EXPECT_FALSE(VXCombinedAccountDetailsActions::canShareWithDriftpass(own, false, false, false));
    // The context alone decides: the account has no deletion date and the context's view model
    // pointer is null, yet the account counts as shown among the recently deleted ones.
    VXAccountDetailsContext recentlyDeleted{std::shared_ptr<VXRecentlyDeletedAccountsViewModel>()};
    EXPECT_TRUE(VXCombinedAccountDetailsActions::isShownAsRecentlyDeleted(own, recentlyDeleted));
    EXPECT_FALSE(VXCombinedAccountDetailsActions::isShownAsRecentlyDeleted(own, VXAccountDetailsContext{VXAccountDetailsContext::Standard{}}));
}

// The message can be found by its identifier, while the symbol is hidden from accessibility.
// Without that, a screen reader would announce the picture as well as the sentence.
TEST(VXAccountDetailsCalloutRowTest, OnlyTheMessageIsReadAloud) {
    outside::ui::Inspector ui(outside::ui::Element(
        VXAccountDetailsCalloutRow{"info.circle", outside::ui::Color::secondary(), "Shared with a nearby device yesterday.", true}));
    EXPECT_EQ(ui.byId("CalloutMessage").text(), "Shared with a nearby device yesterday.");
    auto symbol = ui.root().byKind(outside::ui::Kind::image);
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol.symbol(), "info.circle");
    EXPECT_EQ(symbol.style("accessibilityHidden"), outside::ui::AnyTag(true));
}

TEST(VXAccountDetailsCalloutRowTest, TheSymbolTakesTheTintAndTheRowMayBeLowerThanTheListsRows) {
    outside::ui::Inspector ui(outside::ui::Element(VXAccountDetailsCalloutRow{"info.circle", outside::ui::Color::hierarchicalSecondary(), "Shared.", false}));
    auto symbol = ui.root().byKind(outside::ui::Kind::image);
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->foreground(), outside::ui::Color::hierarchicalSecondary());
    // Finding the modifier's type in the tree is the proof that the row opts out of the list's
    // minimum height; the lookup converts to false when it is absent.
    EXPECT_TRUE(bool(ui.byType<VXIgnoresMinListRowHeight>()));
}

// The badge depends on whether the account has a shared group ID. The modification text for a
// change made just now is compared with no fixed word; it must be non-empty, hold no digit, and
// appear unchanged in the row.
TEST_F(DetailsEditTest, TheHeaderTellsTheGroupAndARecentChangeByName) {
    const VXAccount today = account([](auto& f) { f.lastModifiedDate = outside::Date::now(); });
    const VXAccount shared = account([](auto& f) { f.sharedGroupID = KRTSavedAccount::GroupID{"group-1"}; });
    EXPECT_FALSE(VXCombinedAccountDetailsHeader::showsSharedAccountBadge(today));
    EXPECT_TRUE(VXCombinedAccountDetailsHeader::showsSharedAccountBadge(shared));
    const std::string when = VXCombinedAccountDetailsHeader::lastModifiedText(today);
    EXPECT_FALSE(when.empty());
    EXPECT_EQ(when.find_first_of("0123456789"), std::string::npos) << when;  // a word, not a numeric date
    // A subtitle is optional, so its text is looked at only when there is one.
    if (auto subtitle = VXCombinedAccountDetailsHeader::subtitle(today)) EXPECT_NE(subtitle->find(when), std::string::npos);

    outside::ui::Inspector ui(VXCombinedAccountDetailsHeader::modifiedRow(today, true));
    EXPECT_EQ(ui.byText(when).text(), when);
}

// The sentence on the passkey's last send to a nearby device: today, yesterday, else its
// long date; nothing for a passkey that never was sent.
TEST_F(DetailsEditTest, ThePasskeysLastShareIsToldByDay) {
    // The clock is read once and the same moment is both stored in the account and passed as the
    // present. Two readings could fall on either side of midnight and turn "today" into
    // "yesterday".
    const outside::Date now = outside::Date::now();
    auto sharedAt = [](std::optional<outside::Date> when) {
        return account([when](auto& f) { f.lastOneTimeShareDateForPasskey = when; });
    };
    using Header = VXCombinedAccountDetailsHeader;
    EXPECT_EQ(Header::passkeyDriftpassShareText(sharedAt(now), now), "This passkey was last shared with Driftpass today.");
    EXPECT_EQ(Header::passkeyDriftpassShareText(sharedAt(outside::Date{now.secondsSinceReferenceDate - 86400}), now),
              "This passkey was last shared with Driftpass yesterday.");
    // Seven days are 604800 seconds, well beyond yesterday, so the sentence has to spell out the
    // date.
    const outside::Date lastWeek{now.secondsSinceReferenceDate - 7 * 86400};
    const std::string older = Header::passkeyDriftpassShareText(sharedAt(lastWeek), now);
    // A formatter of the test's own, long in date, without a time and not relative, gives the
    // expected text without touching the shared one.
    const std::string longDate = VXDateFormatter(VXDateFormatter::Style::longStyle, VXDateFormatter::Style::none, false).format(lastWeek);
    EXPECT_EQ(older, "This passkey was last shared with Driftpass on " + longDate + ".");
    EXPECT_EQ(Header::formattedDate(lastWeek), VXDateFormatter::sharedDateFormatter().format(lastWeek)) << "the long style stays with the sentence";
    EXPECT_EQ(Header::passkeyDriftpassShareText(sharedAt(std::nullopt), now), "");
}

// The details' dates ("Created …", "Modified", the subtitle) come from the library's shared
// formatter, which they switch to name recent days for every later user; the passkey's long
// date borrows that formatter's long style only for its own sentence.
TEST_F(DetailsEditTest, TheDetailsDatesComeFromTheSharedFormatterLeftRelative) {
    // A reference to the one formatter the whole process uses, so what is set here is also what
    // the header functions see. It is switched off first because an earlier test may have left it
    // relative, which would let the check below pass without the header having done anything.
    auto& shared = VXDateFormatter::sharedDateFormatter();
    shared.setDoesRelativeDateFormatting(false);
    const outside::Date now = outside::Date::now();
    using Header = VXCombinedAccountDetailsHeader;
    outside::ui::Inspector created(Header::createdDateText(now));
    EXPECT_TRUE(shared.doesRelativeDateFormatting()) << "a Created text leaves the shared formatter relative";
    // Built after the Created text, when the formatter is already relative. Formatting `now` any
    // earlier would give a numeric or named date and not the word the header shows.
    const std::string expected = "Created " + shared.format(now);
    EXPECT_EQ(created.byText(expected).text(), expected);

    // Switched off again so that the second path has to turn it back on by itself.
    shared.setDoesRelativeDateFormatting(false);
    // Called only for its effect on the formatter, so the text is dropped. The account has no
    // modification date of its own set, and the switch happens all the same.
    Header::lastModifiedText(account([](auto&) {}));
    EXPECT_TRUE(shared.doesRelativeDateFormatting()) << "so does the modification date";

    const auto styleBefore = shared.dateStyle();
    // Old enough to need the long date, since a share of today or yesterday is told in a word and
    // would not show whether the style is put back.
    const outside::Date lastWeek{now.secondsSinceReferenceDate - 7 * 86400};
    Header::passkeyDriftpassShareText(account([lastWeek](auto& f) { f.lastOneTimeShareDateForPasskey = lastWeek; }), now);
    EXPECT_EQ(shared.dateStyle(), styleBefore) << "the long style does not stay";
}

// The serial number and the device information are present both times, so the flag alone decides
// whether a model for the computer is made.
TEST_F(DetailsEditTest, OnlyARecoveryKeyEntryGetsItsComputersModel) {
    auto recoveryKey = [](bool isKey) {
        // The returned function runs after this one has ended, so it must hold `isKey` by value.
        return [isKey](KRTSavedAccount::Fields& f) {
            f.isDiskwardRecoveryKey = isKey;
            f.recoveryKeySerialNumber = "SERIAL-1";
            f.diskwardRecoveryKeyDeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{};
        };
    };
    EXPECT_FALSE(VXCombinedAccountDetailsModel::make(account(recoveryKey(false)))->diskwardRecoveryKeyModel);
    EXPECT_TRUE(VXCombinedAccountDetailsModel::make(account(recoveryKey(true)))->diskwardRecoveryKeyModel);
}

// All four combinations are tried because the two properties are independent. The recovery key
// chooses between the computer's icon and the account's, never both, while the group adds its
// badge to whichever was chosen.
TEST_F(DetailsEditTest, TheHeaderIconIsTheRecoveryKeysComputerOrTheAccountsIconWithTheBadgeOfAGroup) {
    struct Case {
        bool recoveryKey, shared;
    };
    for (const Case& c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        auto model = VXCombinedAccountDetailsModel::make(account([&](KRTSavedAccount::Fields& f) {
            f.isDiskwardRecoveryKey = c.recoveryKey;
            if (c.recoveryKey) {
                f.recoveryKeySerialNumber = "SERIAL-1";
                f.diskwardRecoveryKeyDeviceInfo = KRTSavedAccount::DiskwardRecoveryKeyDeviceInfo{};
            }
            if (c.shared) f.sharedGroupID = KRTSavedAccount::GroupID{"group-1"};
        }));
        outside::ui::Inspector ui(VXCombinedAccountDetailsHeader::icon(*model));
        EXPECT_EQ(bool(ui.byType<VXDiskwardRecoveryKeyIcon>()), c.recoveryKey) << c.recoveryKey << c.shared;
        EXPECT_EQ(bool(ui.byType<VXAccountIcon>()), !c.recoveryKey) << c.recoveryKey << c.shared;
        EXPECT_EQ(bool(ui.byType<VXSharedAccountBadge>()), c.shared) << c.recoveryKey << c.shared;
    }
}

// The icon reads the title input and not the committed title, so it changes before anything is
// saved. An emptied field gives an engaged optional holding "", not a missing title, and the
// website stays available beside it.
TEST_F(DetailsEditTest, TheHeaderIconFollowsTheTitleAsItIsTyped) {
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    model->toggleEditing();
    for (const char* typed : {"Zebra Books", "", "Quill Paper"}) {
        model->titleInputString.set(typed);
        const VXAccountIcon icon = VXCombinedAccountDetailsHeader::accountIcon(*model);
        EXPECT_EQ(icon.customTitle, std::optional<std::string>(typed));
        EXPECT_EQ(icon.domain, std::optional<std::string>("shop.example"));
        EXPECT_EQ(icon.placement, VXAccountIcon::Placement::accountHeader);
    }
}

TEST_F(DetailsEditTest, TheHeaderIconOfAnAppsAccountIsTheFirstAppsIcon) {
    struct Case {
        std::vector<std::string> additionalSites;
        std::optional<std::string> app;
    };
    const Case cases[] = {{{}, std::nullopt},
                          {{"webmail.example"}, std::nullopt},
                          {{"webmail.example", "app://com.example.mail?name=Mail", "app://com.example.notes"}, "com.example.mail"}};
    for (const auto& c : cases) {
        auto model = VXCombinedAccountDetailsModel::make(account([&](KRTSavedAccount::Fields& f) { f.additionalSites = c.additionalSites; }));
        EXPECT_EQ(VXCombinedAccountDetailsHeader::accountIcon(*model).clientAppBundleIdentifier, c.app);
    }
}

TEST_F(DetailsEditTest, TheSharingGroupIsTheGroupsStoresEntryForTheAccountsGroup) {
    auto groups = VXGroupsStore::make(std::make_shared<VXSharingGroupsProviderMock>());
    groups->groups.set({{KRTSavedAccount::GroupID{"family"}, "Family", ""}});
    // Opened inside the fixture's scope and, being a local, closed at the end of the test before
    // TearDown releases the outer one.
    VXDependencyStoreProxy::Scope groupsScope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::groupsStore, groups));
    struct Case {
        std::optional<std::string> groupID;
        std::optional<std::string> name;
    };
    // No group ID, an ID the groups store knows, and an ID it does not know. The last stands for a
    // group that is gone while the account still names it, and it must give no group instead of an
    // empty one.
    const Case cases[] = {{std::nullopt, std::nullopt}, {"family", "Family"}, {"gone", std::nullopt}};
    for (const auto& c : cases) {
        auto model = VXCombinedAccountDetailsModel::make(account([&](KRTSavedAccount::Fields& f) {
            if (c.groupID) f.sharedGroupID = KRTSavedAccount::GroupID{*c.groupID};
        }));
        const auto group = model->sharingGroup();
        EXPECT_EQ(group ? std::optional<std::string>(group->name) : std::nullopt, c.name) << c.groupID.value_or("none");
    }
}

// A manager whose last finished change is the given session; it counts acknowledgements.
class FinishedChangeManager : public VXIdleAutomaticPasswordChangeManager {
public:
    SessionRef session;
    int acknowledged = 0;
    SessionRef lastUnacknowledgedSession() const override { return session; }
    // Counts without looking at which session is acknowledged, so the tests can tell whether it
    // happened and how often.
    void acknowledgeSession(const SessionRef&) override { ++acknowledged; }
};

// Acknowledging takes four things together: the change ran on this device, for this account, was
// started from the detail view, and its session holds a single task. The first case has all four
// and each of the others spoils exactly one.
TEST_F(DetailsEditTest, OnlyAChangeStartedHereForThisAccountIsAcknowledged) {
    using Trigger = KRTSavedAccountSecurityUpgradeTask::TriggerEvent;
    const std::string thisDevice = KRTDevice::currentDevice().userUniqueDeviceIdentifier();
    struct Case {
        std::string device, accountUUID;
        Trigger trigger;
        int tasks;
        int acknowledged;
    };
    const Case cases[] = {
        {thisDevice, "unique-alice", Trigger::detailView, 1, 1},
        {"another-device", "unique-alice", Trigger::detailView, 1, 0},
        {thisDevice, "unique-bob", Trigger::detailView, 1, 0},
        {thisDevice, "unique-alice", Trigger::bulkSecurityUpgrade, 1, 0},
        {thisDevice, "unique-alice", Trigger::detailView, 2, 0},
    };
    for (const Case& c : cases) {
        auto manager = std::make_shared<FinishedChangeManager>();
        std::vector<KRTSavedAccountSecurityUpgradeTask> tasks;
        // The first task adds nothing to the account's ID and so belongs to the account of the
        // case; the next becomes "unique-alice+", another account. In the last case the matching
        // task is therefore present and the session is still left alone, because it covers more
        // than one account.
        for (int i = 0; i < c.tasks; ++i) {
            // A session has one task an account; the others are for other accounts.
            tasks.push_back(KRTSavedAccountSecurityUpgradeTask::make(security_upgrade_testing::sessionID("session"), c.accountUUID + std::string(i, '+'), c.device, c.trigger, {},
                                                                     std::nullopt, 0, false, std::nullopt, false, 0, std::nullopt));
        }
        manager->session = security_upgrade_testing::storedSession(
            KRTSavedAccountSecurityUpgradeSession::make(security_upgrade_testing::sessionID("session"), {}, outside::Date{0}, c.device), std::move(tasks));
        // Has to be open before the model is made, and closes at the end of each round so that the
        // next case starts with its own manager.
        VXDependencyStoreProxy::Scope managing(VXDependencyStoreProxy().overriding(
            VXDependencyKeyPaths::automaticPasswordChangeManager, std::shared_ptr<VXAutomaticPasswordChangeManaging>(manager)));
        // The model is dropped at once and the scheduler is not run, so the acknowledgement has to
        // happen while the model is being made.
        VXCombinedAccountDetailsModel::make(account(nullptr));
        EXPECT_EQ(manager->acknowledged, c.acknowledged) << c.device << " " << c.accountUUID << " " << c.tasks;
    }
}

// Answers with its cached limits at once and, asked to refresh them, with another answer.
class RefreshingLimitsManager : public VXIdleAutomaticPasswordChangeManager {
public:
    int refreshes = 0;
    bool canPerformAutomaticPasswordChangesWithCachedLimits() const override { return false; }
    // Answers within the call, so if the model learns the result late, the delay comes from the
    // model's own queueing and not from this manager. The answer is the opposite of the cached
    // one, which makes the two distinguishable.
    void canPerformAutomaticPasswordChangesRefreshingLimitsIfNecessary(std::function<void(bool)> done) override {
        ++refreshes;
        done(true);
    }
};

// The model starts from the cached limits; the refresh is a task of the main queue that
// stores its answer there later.
TEST_F(DetailsEditTest, TheLimitsAreRefreshedInATaskAfterTheCachedAnswer) {
    auto manager = std::make_shared<RefreshingLimitsManager>();
    VXDependencyStoreProxy::Scope managing(
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, std::shared_ptr<VXAutomaticPasswordChangeManaging>(manager)));
    auto model = VXCombinedAccountDetailsModel::make(account(nullptr));
    EXPECT_FALSE(model->managerCanPerformAutomaticUpgrades.get()) << "the cached answer first";
    EXPECT_EQ(manager->refreshes, 0) << "not while the model is made";
    scheduler.runUntilIdle();
    EXPECT_EQ(manager->refreshes, 1);
    EXPECT_TRUE(model->managerCanPerformAutomaticUpgrades.get()) << "the refreshed answer";
}

}  // namespace

// The password history the details open.
namespace {

using HistoryEntry = VXAccountHistoryModel::Entry;

// `at` is a plain count of seconds, so in the cases below a larger number is simply a newer entry.
KRTSavedAccountPasswordHistoryItem pastPassword(std::string password, double at) {
    return {outside::Date{at}, std::move(password), KRTSavedAccountSidecarHistoryItemTypePassword};
}

// A change to `password` from `replaced`, as the store records it.
KRTSavedAccountPasswordHistoryItem changed(std::string password, std::string replaced, double at) {
    // The time becomes part of the identifier: 200 gives "change-200". The cast to an integer
    // comes first because std::to_string on a double would give "200.000000".
    KRTSavedAccountPasswordHistoryItem item{outside::Date{at}, std::move(password), KRTSavedAccountSidecarHistoryItemTypePasswordChanged,
                                            "change-" + std::to_string(static_cast<long long>(at))};
    item.oldPassword = std::move(replaced);
    return item;
}

// Keeps the order of the list and leaves out entries of other kinds, for which get_if gives a null
// pointer.
std::vector<std::string> passwordsOf(const std::vector<HistoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries)
        if (const auto* item = std::get_if<KRTSavedAccountPasswordHistoryItem>(&entry)) out.push_back(item->password);
    return out;
}

// Lists run from newest to oldest. The current password goes in front only when the newest stored
// one differs, and a change contributes both its new password and the one it replaced. Having
// history is a separate question: with a password, a single entry is just the current one and does
// not count, whereas for an account with only a passkey even one past password does.
TEST(VXAccountHistoryModelTest, TheListsHoldTheStoredPasswordsAndTheCurrentOneWhereItIsNew) {
    struct Case {
        const char* name;
        std::optional<std::string> password;
        std::vector<KRTSavedAccountPasswordHistoryItem> stored;
        bool shared, passkeyOnly;
        std::vector<std::string> personal, sharedList;
        bool hasHistory;
    };
    // With "now" replacing "middle" at 200 and "first" stored at 100, the list is now, middle,
    // first. Where the older entry already holds the replaced password, it is not listed twice.
    // The accented pair is one password in two Unicode spellings; it counts as unchanged, and the
    // stored spelling is the one shown.
    const Case cases[] = {
        {"only a password", "now", {}, false, false, {"now"}, {}, false},
        {"current password is the latest", "now", {pastPassword("now", 200), pastPassword("before", 100)}, false, false, {"now", "before"}, {}, true},
        {"changed since", "newest", {pastPassword("now", 200)}, false, false, {"newest", "now"}, {}, true},
        {"canonically equal", "caf\u00e9", {pastPassword("cafe\u0301", 200)}, false, false, {"cafe\u0301"}, {}, false},
        {"shared", "now", {pastPassword("before", 100)}, true, false, {}, {"now", "before"}, true},
        {"a change with the password it replaced", "now", {changed("now", "before", 200)}, false, false, {"now", "before"}, {}, true},
        {"changed again since", "newest", {changed("now", "before", 200)}, false, false, {"newest", "now", "before"}, {}, true},
        {"the older entry holds the replaced password", "now", {changed("now", "before", 200), pastPassword("before", 100)}, false, false,
         {"now", "before"}, {}, true},
        {"the replaced password differs from the older entry's", "now", {changed("now", "middle", 200), pastPassword("first", 100)}, false,
         false, {"now", "middle", "first"}, {}, true},
        {"shared, with a change", "now", {changed("now", "before", 200)}, true, false, {}, {"now", "before"}, true},
        {"passkey only, nothing stored", std::nullopt, {}, false, true, {}, {}, false},
        {"passkey only, one entry", std::nullopt, {pastPassword("before", 100)}, false, true, {"before"}, {}, true},
        {"no password, one entry", std::nullopt, {pastPassword("before", 100)}, false, false, {"before"}, {}, false},
    };
    for (const auto& c : cases) {
        KRTSavedAccount::Fields fields;
        fields.user = "alice";
        fields.password = c.password;
        // Later than all stored entries, so a current password that is added belongs at the front.
        fields.lastModifiedDate = outside::Date{300};
        (c.shared ? fields.sharedHistoryItems : fields.historyItems) = c.stored;
        if (c.shared) fields.sharedGroupID = KRTSavedAccount::GroupID{"group-1"};
        if (c.passkeyOnly) {
            fields.passkeyCredentialID = KRTSavedAccount::passkeyCredentialIDWithBytes(outside::Data{1, 2, 3});
            fields.passkeyRelyingPartyID = KRTSavedAccount::PasskeyRelyingPartyID{"shop.example"};
        } else if (!c.password) {
            // An account with neither password nor passkey still needs some credential, so it gets
            // a sign-in record. That separates it from the passkey case with the same single
            // entry, where the answer to hasHistory() is the other way round.
            fields.signInWithZanticAccount = KRTSavedAccount::SignInWithZanticRecord{};
        }
        auto model = VXAccountHistoryModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
        EXPECT_EQ(passwordsOf(model->personalItems()), c.personal) << c.name;
        EXPECT_EQ(passwordsOf(model->sharedItems()), c.sharedList) << c.name;
        // The count covers both lists and includes a current password that was added without being
        // stored, so it can exceed the number of stored entries.
        EXPECT_EQ(model->historyItemsCount.get(), std::int64_t(c.personal.size() + c.sharedList.size())) << c.name;
        EXPECT_EQ(model->hasHistory(), c.hasHistory) << c.name;
    }
}

// The entry made for a replaced password is a password entry dated a second before the change,
// and known by the change it comes from; the lists keep every entry of the other kinds, and a
// shared account's own history is its personal list.
TEST(VXAccountHistoryModelTest, AReplacedPasswordIsDatedJustBeforeItsChangeAndOtherKindsStayInTheirLists) {
    KRTSavedAccount::Fields fields;
    fields.user = "alice";
    fields.password = "now";
    fields.sharedGroupID = KRTSavedAccount::GroupID{"group-1"};
    const KRTSavedAccountSharedGroupHistoryItem joined{std::string(KRTSavedAccountHistorySharedGroupEventTypeStartedSharing), "Family",
                                                       outside::Date{150}, "joined"};
    // Once the change is expanded, the shared list holds the times 200, 199 and 150, which is also
    // the order the identifiers are expected in. The entry without a password keeps its place by
    // date.
    fields.sharedHistoryItems = {changed("now", "before", 200), joined.historyItem()};
    fields.historyItems = {{outside::Date{120}, "", KRTSavedAccountSidecarHistoryItemTypeAccountSharedViaDriftpass, "sent"},
                           {outside::Date{100}, "mine", KRTSavedAccountSidecarHistoryItemTypePassword, "mine"}};
    auto model = VXAccountHistoryModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
    std::vector<std::string> sharedIDs, personalIDs;
    for (const auto& entry : model->sharedItems()) sharedIDs.push_back(VXAccountHistoryModel::identifier(entry));
    for (const auto& entry : model->personalItems()) personalIDs.push_back(VXAccountHistoryModel::identifier(entry));
    EXPECT_EQ(sharedIDs, (std::vector<std::string>{"change-200", "change-200-replaced", "joined"}));
    EXPECT_EQ(personalIDs, (std::vector<std::string>{"sent", "mine"})) << "no current password in a shared account's own list";
    // Held as a copy of the entry, so it does not depend on how long the list returned by
    // sharedItems() lives.
    const auto replaced = model->sharedItems()[1];
    ASSERT_TRUE(std::holds_alternative<KRTSavedAccountPasswordHistoryItem>(replaced));
    EXPECT_EQ(std::get<KRTSavedAccountPasswordHistoryItem>(replaced).password, "before");
    EXPECT_EQ(std::get<KRTSavedAccountPasswordHistoryItem>(replaced).type(), KRTSavedAccountSidecarHistoryItemTypePassword);
    // The change is dated 200, so the password it replaced is placed at 199. One second is enough
    // to sort it directly below its change.
    EXPECT_EQ(VXAccountHistoryModel::date(replaced), outside::Date{199});
    EXPECT_TRUE(std::holds_alternative<KRTSavedAccountSharedGroupHistoryItem>(model->sharedItems()[2]));
    // Three shared entries, one of them made from the change, and two personal ones.
    EXPECT_EQ(model->historyItemsCount.get(), 5);
}

// Nothing tells when this password was set, so it gets a date so early that it sorts behind real
// entries.
TEST(VXAccountHistoryModelTest, TheCurrentPasswordWithoutStoredEntriesIsDatedInTheDistantPast) {
    KRTSavedAccount::Fields fields;
    fields.password = "now";
    auto model = VXAccountHistoryModel::make(VXAccount(KRTSavedAccount::make(std::move(fields))));
    const auto items = model->personalItems();
    ASSERT_EQ(items.size(), 1u);
    // Any date before the second year passes. The number is a fallback bound, used only if the
    // text cannot be parsed.
    EXPECT_LT(VXAccountHistoryModel::date(items[0]), outside::Date::fromISO8601("0002-01-01T00:00:00Z").value_or(outside::Date{-6e10}));
}

TEST_F(DetailsEditTest, TheDetailsKeepOneHistoryModelAndClearingItRecounts) {
    // One stored password plus the current "old" makes the two entries counted below.
    auto details = VXCombinedAccountDetailsModel::make(account([](KRTSavedAccount::Fields& f) { f.historyItems = {pastPassword("before", 100)}; }));
    auto history = details->accountHistoryModel;
    ASSERT_TRUE(history);
    EXPECT_EQ(history->historyItemsCount.get(), 2);
    details->refresh(account(nullptr));
    EXPECT_EQ(details->accountHistoryModel, history) << "made once, not remade for a new account";
    // Taken before clearing starts, because setAccount() replaces the model's account while the
    // clear is still waiting. The store must be given the record that was current when the user
    // asked.
    const auto record = history->account().savedAccount();
    history->clearHistory();
    EXPECT_TRUE(store->cleared.empty()) << "the clear runs after the call returns";
    const auto revision = history->accountRevision.get();
    // Carries the same unique identifier but no history items, as an account reloaded after a
    // clear would.
    history->setAccount(account(nullptr));  // the store's reload, as it arrives while the clear runs
    EXPECT_EQ(history->accountRevision.get(), revision) << "the same account, newer: stored without an announcement";
    scheduler.runUntilIdle();
    EXPECT_EQ(store->cleared, std::vector<KRTSavedAccountPtr>{record});
    EXPECT_EQ(history->historyItemsCount.get(), 1) << "recounted after the store cleared: only the current password is left";
}

}  // namespace
