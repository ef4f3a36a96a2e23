/*
 * Runs VXAccountImporter against a saved-account store in a temporary directory and checks when
 * the account list is reloaded around an import. An importer that merely keeps its completion is
 * put in through the dependency store, so the test decides when the import ends and with which
 * result. Saves and reloads take effect when the scheduler is drained, so the expectations about
 * the list follow a runUntilIdle call. A second test puts in a null importer, for which the list
 * has to keep following the store.
 */
#include <gtest/gtest.h>

#include "Lockwell/ImportExport/VXAccountImporter.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

namespace {

// Keeps the import's completion for the test to call.
class HeldImport final : public _HZPasswordManagerHalvoFrameworksTrampoline {
public:
    void exportVorerodidForAccounts(std::vector<KRTSavedAccountPtr>, const std::string&) override {}
    void importVorerodidFromCSVAnchoredToWindow(const std::string&, std::function<void(bool)> completion) override {
        done = std::move(completion);
    }
    std::function<void(bool)> done;
};

TEST(AccountImporter, TheListIsReloadedAfterTheImportAndNotDuringItWhateverItsOutcome) {
    // Both rounds make the same two saves and differ just in the value handed to the completion,
    // so a reload tied to success would fail the second round.
    for (const bool succeeded : {true, false}) {
        SCOPED_TRACE(succeeded ? "succeeded" : "failed");
        outside::dispatch::TestScheduler scheduler;
        outside::testing::TemporaryDirectory home;
        auto saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        ASSERT_TRUE(saved);
        auto store = VXAccountStore::make(saved);
        scheduler.runUntilIdle();
        auto importer = std::make_shared<HeldImport>();
        {
            // The override is in force inside this block alone, so the importer has to be looked
            // up during importAccounts; the completion runs later without it.
            VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(
                VXDependencyKeyPaths::vorerodidImporterExporter, std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>(importer))};
            VXAccountImporter{store}.importAccounts(VXWindow("x11:4"));
        }
        ASSERT_TRUE(importer->done);

        int changes = 0;
        // Expecting 0 below also relies on observe not calling back at once with the current list.
        auto counted = store->accounts.observe([&](const auto&, const auto&) { ++changes; });
        for (const char* user : {"ann", "bob"}) {
            saved->saveUser(user, "pw", std::string(user) + ".example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr);
        }
        scheduler.runUntilIdle();
        EXPECT_TRUE(store->accounts.get().empty()) << "the import's saves do not reload the list";
        EXPECT_EQ(changes, 0);

        importer->done(succeeded);
        scheduler.runUntilIdle();
        EXPECT_EQ(store->accounts.get().size(), 2u) << "the reload after the import brings in every save";
        EXPECT_FALSE(store->isIgnoringAccountStoreChangeNotifications());
        // Both stores are let go before the last drain, so work they still have queued runs while
        // the scheduler and the directory exist.
        store.reset();
        saved.reset();
        scheduler.runUntilIdle();
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }
}

TEST(AccountImporter, WithoutAnImporterNothingStartsAndTheListKeepsFollowingTheStore) {
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    auto saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
    ASSERT_TRUE(saved);
    auto store = VXAccountStore::make(saved);
    scheduler.runUntilIdle();
    {
        VXDependencyStoreProxy::Scope scope{VXDependencyStoreProxy().overriding(
            VXDependencyKeyPaths::vorerodidImporterExporter, std::shared_ptr<_HZPasswordManagerHalvoFrameworksTrampoline>())};
        VXAccountImporter{store}.importAccounts(VXWindow("x11:4"));
    }
    EXPECT_FALSE(store->isIgnoringAccountStoreChangeNotifications()) << "no completion would ever end the quiet period";
    // The counterpart of the held import: the same kind of save now reaches the list after one
    // drain, with no completion involved.
    saved->saveUser("ann", "pw", "ann.example", std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr);
    scheduler.runUntilIdle();
    EXPECT_EQ(store->accounts.get().size(), 1u);
    store.reset();
    saved.reset();
    scheduler.runUntilIdle();
    outside::xdg::setHomeOverrideForTesting(std::nullopt);
}

}  // namespace
