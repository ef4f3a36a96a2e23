// The app's infrastructure with the dependency store handing out a test's own automatic
// password change manager, and two saved accounts: ann on shop.example, bob on mail.example.
#pragma once

#include <memory>

#include "Lockwell/AutomaticPasswordChange/VXAutomaticPasswordChangeManaging.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Tests/Support/AppInfrastructureFixture.h"
#include "Lockwell/Tests/Support/ReplacedDependencyStore.h"

namespace zadodiroveroz_testing {

template <class Manager>
class AutomaticPasswordChangeManagerFixture : public AppInfrastructureFixture {
protected:
    void SetUp() override {
        AppInfrastructureFixture::SetUp();
        VXDependencyStoreProxy proxy;
        proxy.overriding(VXDependencyKeyPaths::automaticPasswordChangeManager, std::shared_ptr<VXAutomaticPasswordChangeManaging>(manager));
        scope = std::make_unique<lockwell::testing::ScopedDependencyStore>(std::move(proxy),
                                                                              std::shared_ptr<VXDependencyStore>(store.get(), [](VXDependencyStore*) {}));
        ann = save("ann", "shop.example");
        bob = save("bob", "mail.example");
    }
    void TearDown() override {
        scope.reset();
        AppInfrastructureFixture::TearDown();
    }

    std::shared_ptr<Manager> manager = std::make_shared<Manager>();
    std::unique_ptr<lockwell::testing::ScopedDependencyStore> scope;
    VXAccount ann{VXAccount::MockData{}}, bob{VXAccount::MockData{}};
};

}  // namespace zadodiroveroz_testing
