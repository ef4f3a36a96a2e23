/*
 * Drives the recommendations model through a recording store and checks which recommendations it
 * lists, in which order, and what it passes back to the store. Publishing changes the store's
 * observed values, the model's subscriptions take them over, and the list, the table by account id
 * and the selection follow. Searching, hiding and allowing a fix finish on a later scheduler turn,
 * whereas clearing a search and unhiding take effect at once. Most tests inject the store and the
 * defaults; one goes through the dependency store instead.
 */
#include <gtest/gtest.h>

#include "Lockwell/AutomaticPasswordChange/VXIdleAutomaticPasswordChangeManager.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/SecurityRecommendations/Tests/SecurityListFixture.h"
#include "Lockwell/Tests/Support/VXAppSecurityRecommendationsModelTestAccess.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/vx_defaults.h"

namespace {

using Status = VXSecurityRecommendation::Status;
constexpr auto weak = KRTPasswordWarningIssueTypeWeak;
constexpr auto reused = KRTPasswordWarningIssueTypeReused;
constexpr auto leaked = KRTPasswordWarningIssueTypeCompromised;

// Dan has two issues, among them the one bob has, so the two can be told apart by how grave their
// warnings are.
class SecurityModelTest : public SecurityListFixture {
protected:
    VXSecurityRecommendation ann = warned("ann", weak);
    VXSecurityRecommendation bob = warned("bob", leaked);
    VXSecurityRecommendation cat = warned("cat", reused, /*hidden=*/true);
    VXSecurityRecommendation dan = warned("dan", leaked | reused);
};

// The model is made before anything is published, so the filled list below can only come from
// following the store.
TEST_F(SecurityModelTest, ListsHighPriorityFirstAndHiddenOnesOnlyWhileTheSwitchIsOn) {
    auto model = makeModel();
    EXPECT_TRUE(model->listedRecommendations.get().empty());
    EXPECT_TRUE(model->isLoaded.get() == false);
    publish({ann, cat, bob, dan});
    EXPECT_TRUE(model->isLoaded.get());
    // Published as ann, cat, bob, dan; the order below comes from the warnings and not from the
    // order of publishing.
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({dan, bob, ann})) << "by severity, then the graver first";
    EXPECT_EQ(ids(model->allRecommendations.get()), ids({dan, bob, ann, cat}));
    EXPECT_TRUE(model->accountIDToRecommendation.get().contains(cat.id()));
    // The hidden total counts cat even while it is not listed; the count of listed hidden ones
    // stays 0 until the switch is turned on.
    EXPECT_EQ(model->numberOfHiddenRecommendations.get(), 1);
    EXPECT_EQ(model->numberOfListedHiddenRecommendations(), 0u);

    model->showHiddenRecommendations.set(true);
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({dan, bob, ann, cat}));
    EXPECT_EQ(model->numberOfListedHiddenRecommendations(), 1u);
    EXPECT_TRUE(store->showHiddenSecurityRecommendations.get());
    EXPECT_TRUE(lumora_boolForKey(*defaults, "VXShowHiddenRecommendations", false)) << "kept in the app's defaults";
    EXPECT_TRUE(makeModel()->showHiddenRecommendations.get()) << "a new model starts from the defaults";

    // Setting the same value again touches neither the defaults nor the store.
    store->showHiddenSecurityRecommendations.set(false);
    // The store's flag was just put out of step with the model. If setting an unchanged value were
    // written through, the flag would turn true again.
    model->showHiddenRecommendations.set(true);
    EXPECT_FALSE(store->showHiddenSecurityRecommendations.get());
}

// A new text leaves the old list standing until the scheduler has run the search; only an emptied
// text changes the list without a turn.
TEST_F(SecurityModelTest, SearchListsTheMatchesInListOrder) {
    publish({ann, bob, dan});
    auto model = makeModel();
    model->searchText.set("dan");
    EXPECT_EQ(model->listedRecommendations.get().size(), 3u) << "the search has not run yet";
    scheduler.runUntilIdle();
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({dan}));
    // Each host is the user's name followed by ".example", so the text matches the three accounts
    // and the result shows the list's own order.
    model->searchText.set(".example");
    scheduler.runUntilIdle();
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({dan, bob, ann}));
    model->searchText.set("nobody");
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->listedRecommendations.get().empty());
    model->searchText.set("");
    EXPECT_EQ(model->listedRecommendations.get().size(), 3u);
}

TEST_F(SecurityModelTest, OnlyTheLatestSearchListsItsResultAndClearingTheTextListsAllAtOnce) {
    publish({ann, bob, dan});
    auto model = makeModel();
    model->searchText.set("ann");
    // Taken now, because the next text puts another task in its place.
    const auto first = model->searchTask.get();
    model->searchText.set("bob");
    ASSERT_TRUE(first && first->isCancelled());
    scheduler.runUntilIdle();
    // Had the cancelled search for "ann" still delivered its result, ann could appear here in
    // place of bob.
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({bob}));

    model->searchText.set("dan");
    // No turn has run since "dan" was set, so its search is cancelled while still waiting. The
    // cancelled task stays in searchTask, which is why it can be asked below.
    model->searchText.set("");
    EXPECT_EQ(model->listedRecommendations.get().size(), 3u) << "cleared: listed at once";
    EXPECT_TRUE(model->searchTask.get()->isCancelled());
    scheduler.runUntilIdle();
    EXPECT_EQ(model->listedRecommendations.get().size(), 3u) << "the cancelled search leaves nothing behind";

    model->searchText.set(" ");
    EXPECT_FALSE(model->searchTask.get()->isCancelled()) << "a space is a search";
    // A model that is gone ends its search without effect.
    model.reset();
    // Runs the turn the pending search was waiting for, now without its model. Nothing is left to
    // compare: the step passes if the task copes with the missing model.
    scheduler.runUntilIdle();
}

TEST_F(SecurityModelTest, SearchFindsAnAccountByADomainAssociatedWithItsSite) {
    publish({ann, bob});
    KRTAutoFillQuirksManager::Tables tables;
    // "annmail" occurs neither in the user name "ann" nor in the host "ann.example", so a match
    // can only come through this table.
    tables.associatedDomains = {{"ann.example", "annmail.example"}};
    auto model = VXAppSecurityRecommendationsModelTestAccess::make(store, defaults, nullptr, std::make_shared<KRTAutoFillQuirksManager>(tables));
    model->searchText.set("annmail");
    scheduler.runUntilIdle();
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({ann}));
    // Same store and same text, but no quirks manager is handed in, which shows that the match
    // above did not come from the account's own data.
    auto plain = makeModel();
    plain->searchText.set("annmail");
    scheduler.runUntilIdle();
    EXPECT_TRUE(plain->listedRecommendations.get().empty()) << "without the quirks manager's domains";
}

// A recommendation whose warning is gone is kept at the end of the list only between listDidAppear
// and listDidDisappear, and only if its account still exists.
TEST_F(SecurityModelTest, AFixedPasswordStaysListedAsResolvedWhileTheListIsOnView) {
    publish({ann, bob});
    auto model = makeModel();
    model->listDidAppear();
    // Ann's password was changed: her warning goes, her account stays.
    store->accounts.set({VXAccount(ann.savedAccount()), VXAccount(bob.savedAccount(), bob)});
    std::vector<std::size_t> takenTables;
    // Notes the number of severities in the table at each change, so {1} means one announcement of
    // a table with a single severity.
    auto taken = model->prioritizedRecommendations.observeChanges([&] { takenTables.push_back(model->prioritizedRecommendations.get().size()); });
    store->prioritizedSecurityRecommendations.set({{KRTPasswordWarningSeverityHighPriority, {bob}}});
    // Stops the test if ann is missing, since the second element is read next.
    ASSERT_EQ(ids(model->listedRecommendations.get()), ids({bob, ann}));
    EXPECT_EQ(takenTables, std::vector<std::size_t>{1}) << "the store's table is taken once, and the views are told";
    EXPECT_EQ(model->listedRecommendations.get()[1].status(), Status::resolved);

    model->listDidDisappear();
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({bob}));

    // An account that is gone leaves no resolved recommendation behind.
    model->listDidAppear();
    // Bob is still listed at this point. His account is removed before his warning, so when the
    // empty table arrives there is no account left to show as resolved.
    store->accounts.set({});
    publish({});
    EXPECT_TRUE(model->listedRecommendations.get().empty());
}

// Covers the three moments at which the callback is told: its installation, a change by the user
// of the model, and the pruning after a new table.
TEST_F(SecurityModelTest, SelectionIsPrunedToTheListAndReportedWithTheOldSet) {
    publish({ann, bob});
    auto model = makeModel();
    std::vector<std::pair<std::set<std::string>, std::set<std::string>>> reported;
    model->selectedAccountIDs.set({ann.id()});
    model->selectionUpdated.set([&](const std::set<std::string>& old, const std::set<std::string>& now) { reported.emplace_back(old, now); });
    ASSERT_EQ(reported.size(), 1u) << "installing the callback tells it the selection";
    EXPECT_EQ(reported[0], (std::pair<std::set<std::string>, std::set<std::string>>{{}, {ann.id()}}));
    model->selectedAccountIDs.set({ann.id(), bob.id()});
    // Ann is no longer in the table, so she has to leave the selection as well; bob stays
    // selected.
    publish({bob});
    EXPECT_EQ(model->selectedAccountIDs.get(), std::set<std::string>{bob.id()});
    // One report for each step: {} to {ann} on installation, {ann} to {ann, bob} on selecting,
    // {ann, bob} to {bob} on pruning.
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[2].first, (std::set<std::string>{ann.id(), bob.id()}));
    EXPECT_EQ(model->selectedAccounts().size(), 1u);
    EXPECT_FALSE(model->selectedAccounts()[0].securityRecommendation) << "plain accounts";
}

// The callback is an observed value: every assignment is announced, also of the same callback,
// and each one calls the callback set with the selection as it stands.
TEST_F(SecurityModelTest, EveryAssignmentOfTheSelectionCallbackIsAnnouncedAndCallsIt) {
    publish({ann});
    auto model = makeModel();
    model->selectedAccountIDs.set({ann.id()});
    int announced = 0;
    auto heard = model->selectionUpdated.observeChanges([&] { ++announced; });
    std::vector<std::set<std::string>> told;
    const VXAppSecurityRecommendationsModel::SelectionUpdated callback = [&](const std::set<std::string>& old, const std::set<std::string>& now) {
        // On assignment the old set is empty, although ann was selected well before; the callback
        // is told the whole selection as new.
        EXPECT_TRUE(old.empty());
        told.push_back(now);
    };
    model->selectionUpdated.set(callback);
    // The same callback a second time: comparing it with the present one and skipping the
    // assignment would leave both counts at 1.
    model->selectionUpdated.set(callback);
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(told, (std::vector<std::set<std::string>>{{ann.id()}, {ann.id()}}));
}

// The store is followed through the subscriptions the model keeps, and through nothing else:
// with them ended, a new table of the store no longer reaches the list.
TEST_F(SecurityModelTest, TheStoreIsFollowedThroughTheFiveSubscriptionsTheModelKeeps) {
    auto model = makeModel();
    // The number is fixed on purpose; a value of the store that the model begins or ceases to
    // follow changes it.
    EXPECT_EQ(model->subscriptions.get().size(), 5u);
    publish({ann});
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({ann}));
    // Emptying the container ends the subscriptions it held. The model keeps the list it has, so
    // ann stays while bob never arrives.
    model->subscriptions.set({});
    publish({ann, bob});
    EXPECT_EQ(ids(model->listedRecommendations.get()), ids({ann}));
}

// An observer told of the table by account id finds every recommendation of the list in it:
// the table is never announced empty or half-filled while the list is full.
TEST_F(SecurityModelTest, EveryAnnouncedTableHoldsEveryRecommendationOfTheList) {
    auto model = makeModel();
    std::vector<std::string> missing;
    int tables = 0;
    // Compares two observed values at the moment one is announced. The model therefore has to
    // complete the table before it sets it, and must not let the list run ahead of it.
    auto heard = model->accountIDToRecommendation.observe([&](const auto&, const auto& table) {
        ++tables;
        for (const auto& r : model->allRecommendations.get())
            if (!table.contains(r.id())) missing.push_back(r.id());
    });
    publish({ann, bob});
    publish({bob, dan});
    // Publishing sets four values of the store one after the other, yet the table is announced
    // once per publish.
    EXPECT_EQ(tables, 2);
    EXPECT_TRUE(missing.empty()) << missing.size() << " listed without an entry";
}

// The model the app makes reads its account store through the dependency store at every use:
// after the dependency store's account store was replaced (an AutoFill pocket does so), hiding
// goes to the new store.
TEST_F(SecurityModelTest, AModelOverTheDependencyStoreAsksTheAccountStoreItHoldsNow) {
    // Fills the first store only. The second gets no recommendations, so whatever is recorded
    // there must come from the list the model already had.
    publish({ann, bob});
    KRTSavedAccountStore::Options options;
    options.directory = directory.path() / "second-vaultring";
    options.externalChangePollInterval = outside::dispatch::Duration(0);
    auto second = RecommendationsRecordingStore::make(*KRTSavedAccountStore::makeWithOptions(options));
    std::shared_ptr<VXAutomaticPasswordChangeManaging> manager = std::make_shared<VXIdleAutomaticPasswordChangeManager>();
    // Overrides the dependencies the model needs and builds the item store manager over the same
    // account store, so that the two agree within a scope.
    const auto proxyOver = [&](std::shared_ptr<VXAccountStore> accountStore) {
        return VXDependencyStoreProxy()
            .overriding(VXDependencyKeyPaths::itemStoreManager, VXItemStoreManager::make(accountStore, nullptr))
            .overriding(VXDependencyKeyPaths::accountStore, accountStore)
            .overriding(VXDependencyKeyPaths::appDefaults, defaults)
            .overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, manager)
            .overriding(VXDependencyKeyPaths::autoFillQuirksManager, std::shared_ptr<KRTAutoFillQuirksManager>());
    };
    // Declared outside both scopes, so the same model lives on when the first account store is
    // replaced by the second.
    std::shared_ptr<VXAppSecurityRecommendationsModel> model;
    {
        VXDependencyStoreProxy::Scope scope(proxyOver(store));
        model = VXAppSecurityRecommendationsModel::make();
        scheduler.runUntilIdle();
        EXPECT_EQ(ids(model->listedRecommendations.get()).size(), 2u);
    }
    {
        VXDependencyStoreProxy::Scope scope(proxyOver(second));
        // The model was made under the first scope, but asking it now gives the second store: it
        // keeps no account store of its own.
        EXPECT_EQ(model->accountStore(), second);
        EXPECT_EQ(model->automaticUpgradesModel.get()->automaticPasswordChangeManager(), manager);
        // The id is looked up in the model's list, which still comes from the first store, while
        // the call goes to the store in force. The turn is run inside the scope, before the
        // override ends.
        model->hideSelectedRecommendations({ann.id()});
        scheduler.runUntilIdle();
    }
    EXPECT_EQ(second->hidden, std::vector<std::string>{ann.id()});
    EXPECT_TRUE(store->hidden.empty());
}

TEST_F(SecurityModelTest, HidingAndUnhidingGoThroughTheStoreAndHidingEmptiesTheSelection) {
    publish({ann, bob, cat});
    auto model = makeModel();
    struct Case {
        const char* name;
        std::set<std::string> ids;
        std::optional<bool> hidden;
    };
    // Empty and unknown ids leave nothing to judge and give nullopt; a set that mixes shown and
    // hidden gives false, so the offer is to hide.
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"unknown", {"nobody"}, std::nullopt},
        {"one hidden", {cat.id()}, true},
        {"hidden and shown", {ann.id(), cat.id()}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(model->areSelectedRecommendationsHidden(c.ids), c.hidden) << c.name;

    model->selectedAccountIDs.set({ann.id()});
    bool done = false;
    // Without a recommendation behind the id, the completion runs inside the call, the store is
    // not asked and the selection is left alone.
    model->hideSelectedRecommendations({"nobody"}, [&] { done = true; });
    EXPECT_TRUE(done && store->hidden.empty()) << "nothing to hide: no call";
    EXPECT_FALSE(model->selectedAccountIDs.get().empty());
    model->hideSelectedRecommendations({ann.id()});
    scheduler.runUntilIdle();
    EXPECT_EQ(store->hidden, std::vector<std::string>{ann.id()});
    EXPECT_TRUE(model->selectedAccountIDs.get().empty()) << "hidden ones leave the list";

    model->unhideSelectedRecommendations({cat.id(), bob.id()});
    // Compared as sets, so the order of the ids does not matter. Bob was not hidden but is passed
    // on as well, and the record is there without a scheduler turn.
    EXPECT_EQ(std::set<std::string>(store->unhidden.begin(), store->unhidden.end()), (std::set<std::string>{cat.id(), bob.id()}));
}

}  // namespace

namespace {

// Uses an account that is really saved, because the upgrade info has to be written to the
// saved-account store and read back from it.
TEST_F(SecurityModelTest, AllowingAnAutomaticFixIsOfferedForOneRefusingAccountAndStoresItsInfoWithoutTheError) {
    KRTSavedAccountPtr saved;
    store->savedAccountStore()->saveUser("eve", "Eve-Strong-Pass-31", "eve.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         [&](KRTSavedAccountPtr a) { saved = std::move(a); });
    // Saving finishes in its callback, so the test waits for the condition, up to 20 seconds of
    // real time, and stops if the account never arrives.
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return saved != nullptr; }, std::chrono::seconds(20)));
    const KRTAutomaticSecurityUpgradeInfo refusing{false, KRTAutomaticPasswordChangeErrorCode{KRTAutomaticPasswordChangeErrorCode::invalidSavedCredentialsRawValue},
                                                   outside::Date{5}};
    bool stored = false;
    auto model = makeModel();
    model->saveAutomaticSecurityUpgradeInfo(refusing, saved, [&] { stored = true; });
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return stored; }, std::chrono::seconds(20)));
    // Searches the store by unique identifier at each call, so it gives the record as it is after
    // the latest save and not the one first handed over; null if the account is gone.
    const auto current = [&] {
        for (const auto& a : store->savedAccountStore()->savedAccounts())
            if (a->uniqueIdentifier() == saved->uniqueIdentifier()) return a;
        return KRTSavedAccountPtr{};
    };
    ASSERT_TRUE(current());
    // Built from the record as it stands once the refusal is stored, so the recommendation carries
    // the refusing info that the offer depends on.
    const VXSecurityRecommendation eve(std::make_shared<const KRTPasswordWarning>(current(), weak));
    publish({eve, ann});
    // The offer needs the debug menu on, exactly one account and a recorded refusal. Each of the
    // next three lines takes away one of these.
    EXPECT_TRUE(model->offersAllowingAutomaticPasswordFix({eve.id()}, true));
    EXPECT_FALSE(model->offersAllowingAutomaticPasswordFix({eve.id()}, false)) << "debug menu off";
    EXPECT_FALSE(model->offersAllowingAutomaticPasswordFix({eve.id(), ann.id()}, true)) << "two rows";
    EXPECT_FALSE(model->offersAllowingAutomaticPasswordFix({ann.id()}, true)) << "no refusal recorded";

    bool allowed = false;
    model->allowAutomaticPasswordFix(eve, [&] { allowed = true; });
    EXPECT_FALSE(allowed) << "starts on a later turn";
    ASSERT_TRUE(scheduler.runUntilRealtime([&] { return allowed; }, std::chrono::seconds(20)));
    // Equal to a default-constructed info: the error is gone and so is the refusal, and no other
    // field keeps its earlier value.
    EXPECT_EQ(current()->automaticSecurityUpgradeInfo(), KRTAutomaticSecurityUpgradeInfo{});
}

}  // namespace
