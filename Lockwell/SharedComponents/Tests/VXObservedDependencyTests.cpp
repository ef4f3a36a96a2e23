#include "Lockwell/SharedComponents/VXObservedDependency.h"

#include <gtest/gtest.h>

#include "Lockwell/Model/VXGroupsStore.h"
#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Views.h"

using namespace outside::ui;

namespace {

// Shows the name of the first group of the groups store it took at creation.
struct FirstGroupName {
    Element body(Context& cx) const {
        auto groups = observedDependency(cx, "groupsStore", VXDependencyKeyPaths::groupsStore);
        const auto list = observe(cx, groups->groups);
        return Text(list.empty() ? std::string("none") : list.front().name);
    }
};

std::shared_ptr<VXGroupsStore> storeWith(std::string name) {
    auto groups = VXGroupsStore::make(nullptr);
    groups->groups.set({{KRTSavedAccount::GroupID{name}, name, ""}});
    return groups;
}

TEST(ObservedDependency, TheModelBoundAtCreationStaysAndIsObserved) {
    auto first = storeWith("Family");
    std::optional<Inspector> ui;
    {
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::groupsStore, first));
        ui.emplace(FirstGroupName{});
        EXPECT_TRUE(ui->byText("Family"));
    }
    // Another store bound later is not read again; changes of the held one still show.
    VXDependencyStoreProxy::Scope later(VXDependencyStoreProxy().overriding(VXDependencyKeyPaths::groupsStore, storeWith("Work")));
    first->groups.set({{KRTSavedAccount::GroupID{"trip"}, "Trip", ""}});
    ui->update();
    EXPECT_TRUE(ui->byText("Trip"));
    EXPECT_FALSE(ui->byText("Work"));
}

}  // namespace
