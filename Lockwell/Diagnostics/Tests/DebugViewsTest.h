// The fixture of the debug views' tests: a private saved-account store under a private home,
// the account store over it and a debug settings manager over private defaults, bound as the
// dependency store's members for the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/SecurityRecommendations/VXDebugSettingsManager.h"
#include "Lockwell/Tests/Support/PrivateSavedAccountStore.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Dispatch/TestScheduler.h"
#include "Outside/Testing/TemporaryDirectory.h"

// Tests derive from this to get stores that live in a temporary home. A derived SetUp has to call
// this one first, because the stores and the dependency overrides exist only afterwards.
class DebugViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = lockwell::testing::openPrivateSavedAccountStore(home.path());
        // A failed assertion here ends SetUp with the later members still null; TearDown runs all
        // the same, and resetting null pointers does no harm.
        ASSERT_TRUE(saved);
        accounts = VXAccountStore::make(saved);
        defaults = *outside::Defaults::makeUnshared("com.example.debugviews", home.path());
        // The same private defaults serve as all three arguments, so no setting is read from or
        // written to a second place.
        manager = std::make_shared<VXDebugSettingsManager>(defaults, defaults, defaults);
        scope = std::make_unique<VXDependencyStoreProxy::Scope>(VXDependencyStoreProxy()
                                                                    .overriding(VXDependencyKeyPaths::accountStore, accounts)
                                                                    .overriding(VXDependencyKeyPaths::debugSettingsManager, manager)
                                                                    .overriding(VXDependencyKeyPaths::appDefaults, defaults));
        // Work queued while the stores were made is run now, so that a test starts with an empty
        // queue.
        scheduler.runUntilIdle();
    }
    void TearDown() override {
        // The overrides go first, so the dependency store stops handing out the objects before the
        // fixture lets go of them. The queue is then drained while the temporary home still
        // exists.
        scope.reset();
        accounts.reset();
        saved.reset();
        scheduler.runUntilIdle();
        // The override is not held by a member, so it would outlast the fixture and reach the next
        // test if it were not cleared here.
        outside::xdg::setHomeOverrideForTesting(std::nullopt);
    }

    // Members are destroyed in reverse order, so the scheduler, and after it the home directory,
    // outlive the stores declared below them.
    outside::dispatch::TestScheduler scheduler;
    outside::testing::TemporaryDirectory home;
    std::shared_ptr<KRTSavedAccountStore> saved;
    std::shared_ptr<VXAccountStore> accounts;
    std::shared_ptr<outside::Defaults> defaults;
    std::shared_ptr<VXDebugSettingsManager> manager;
    std::unique_ptr<VXDependencyStoreProxy::Scope> scope;
};
