// What the mock environment and list scenario tests share: a TestScheduler, and a dependency
// store of their own (made with nothing in it) in the place of the shared store, which every
// dependency read falls back to, so the scenarios install into it and the process's own store
// is never made.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDependencyStore.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"
#include "Outside/Dispatch/TestScheduler.h"

class MockEnvironmentFixture : public ::testing::Test {
protected:
    static std::shared_ptr<VXDependencyStore> makeEmptyStore() {
        VXDependencyStore::Makers makers;
        makers.itemStoreManager = [] { return nullptr; };
        makers.groupsStore = [] { return nullptr; };
        makers.tipsStore = [] { return nullptr; };
        makers.appDefaults = [] { return nullptr; };
        makers.notificationManager = [] { return nullptr; };
        makers.lockPolicyEnforcer = [] { return nullptr; };
        makers.debugSettingsManager = [] { return nullptr; };
        makers.accountIconController = [](std::function<bool()>) { return std::shared_ptr<_HZPasswordManagerIconController>(); };
        return std::make_shared<VXDependencyStore>(std::move(makers));
    }

    outside::dispatch::TestScheduler scheduler;
    std::shared_ptr<VXDependencyStore> store = makeEmptyStore();
    lockwell::testing::ReplacedDependencyStore replaced{store};
};
