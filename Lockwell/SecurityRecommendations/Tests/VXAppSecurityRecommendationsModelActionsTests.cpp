/*
 * Checks how the model answers and acts for sets of account ids when its account store comes from
 * the dependency store. The fixture gives account a a hidden recommendation, b a shown one and c
 * none, and each test overrides the account store for its own scope. The model maps the ids to
 * recommendations and passes those on to the recording store.
 */
#include <gtest/gtest.h>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/VXSecurityRecommendationTestAccess.h"
#include "Lockwell/SecurityRecommendations/Tests/RecommendationsRecordingStore.h"
#include "Lockwell/SecurityRecommendations/VXAppSecurityRecommendationsModel.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

using Status = VXSecurityRecommendation::Status;

// The recommendations are set on the store directly, with ids such as "r-a" that differ from the
// account ids, so a test can tell which of the two the model passes on.
class RecommendationsActionsTest : public ::testing::Test {
protected:
    RecommendationsActionsTest() {
        KRTSavedAccountStore::Options options;
        options.directory = directory.path();
        options.externalChangePollInterval = outside::dispatch::Duration(0);
        store = RecommendationsRecordingStore::make(*KRTSavedAccountStore::makeWithOptions(options));
        scheduler.runUntilIdle();
        // a: one hidden; b: one shown; c: none.
        store->prioritizedSecurityRecommendations.set({{1, {recommendation("r-b", b, Status::standard)}}});
        store->hiddenSecurityRecommendations.set({recommendation("r-a", a, Status::hidden)});
    }
    static KRTSavedAccountPtr record(const std::string& name) {
        KRTSavedAccount::Fields f;
        f.uniqueIdentifier = name;
        f.user = name;
        return KRTSavedAccount::make(std::move(f));
    }
    static VXSecurityRecommendation recommendation(std::string id, const KRTSavedAccountPtr& account, Status status) {
        return VXSecurityRecommendationTestAccess::withStatus(std::move(id), account, status);
    }
    std::string idOf(const KRTSavedAccountPtr& saved) const { return VXAccount(saved).id(); }

    // Declared first, so the scheduler is there before the store is made and is destroyed after
    // the store and the model.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory directory;
    std::shared_ptr<RecommendationsRecordingStore> store;
    KRTSavedAccountPtr a = record("a"), b = record("b"), c = record("c");
    // Made before the constructor's body fills `store`, so the model can find that store only
    // through the dependency scope a test opens later.
    std::shared_ptr<VXAppSecurityRecommendationsModel> model = VXAppSecurityRecommendationsModel::make();
};

TEST_F(RecommendationsActionsTest, AllHiddenIsAskedOfTheSelectedAccountsOnly) {
    VXDependencyStoreProxy::Scope withStore{
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))};
    struct Case {
        const char* name;
        std::set<std::string> selection;
        std::optional<bool> allHidden;
    };
    // Accounts without a recommendation do not count: {a, c} is judged by a alone and gives true,
    // while {c} leaves nothing to judge and gives nullopt. One shown recommendation, as in {a, b},
    // is enough for false.
    const Case cases[] = {
        {"nothing selected", {}, std::nullopt},
        {"no recommendation", {idOf(c)}, std::nullopt},
        {"one hidden", {idOf(a)}, true},
        {"one shown", {idOf(b)}, false},
        {"hidden and shown", {idOf(a), idOf(b)}, false},
        {"hidden and none", {idOf(a), idOf(c)}, true},
    };
    for (const Case& x : cases) EXPECT_EQ(model->allRecommendationsHidden(x.selection), x.allHidden) << x.name;
}

TEST_F(RecommendationsActionsTest, HideAndUnhideGoThroughTheStore) {
    VXDependencyStoreProxy::Scope withStore{
        VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::accountStore, std::shared_ptr<VXAccountStore>(store))};
    bool finished = false;
    model->hideRecommendations({idOf(a), idOf(b), idOf(c)}, [&] { finished = true; });
    scheduler.runUntilIdle();
    EXPECT_TRUE(finished);
    // The shown recommendation comes before the hidden one, whatever the order of the ids. One
    // that is already hidden is passed on too, and c adds nothing.
    EXPECT_EQ(store->hidden, (std::vector<std::string>{"r-b", "r-a"}));

    model->unhideRecommendations({idOf(a)});
    EXPECT_EQ(store->unhidden, std::vector<std::string>{"r-a"});

    finished = false;
    // No scheduler turn follows, so the completion has to run inside the call itself.
    model->hideRecommendations({idOf(c)}, [&] { finished = true; });
    EXPECT_TRUE(finished) << "nothing to hide finishes at once";
    model->unhideRecommendations({});
    EXPECT_EQ(store->unhidden.size(), 1u);
}

}  // namespace
