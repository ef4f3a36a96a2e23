#include "Lockwell/SharedComponents/VXObservedDependency.h"

#include <gtest/gtest.h>

#include "Outside/UI/Inspector.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/Views.h"

using namespace outside::ui;

namespace {

// A model with one observed list, reached by a key path that only the proxy answers.
struct Names {
    outside::Observable<std::vector<std::string>> names;
};
inline constexpr VXDependencyKeyPath<std::shared_ptr<Names>> namesKeyPath{"names", [](VXDependencyStore&) { return std::shared_ptr<Names>(); }};

// Shows the first name of the model it took at creation.
struct FirstGroupName {
    Element body(Context& cx) const {
        auto groups = observedDependency(cx, "names", namesKeyPath);
        const auto list = observe(cx, groups->names);
        return Text(list.empty() ? std::string("none") : list.front());
    }
};

std::shared_ptr<Names> storeWith(std::string name) {
    auto groups = std::make_shared<Names>();
    groups->names.set({name});
    return groups;
}

TEST(ObservedDependency, TheModelBoundAtCreationStaysAndIsObserved) {
    auto first = storeWith("Family");
    std::optional<Inspector> ui;
    {
        VXDependencyStoreProxy::Scope scope(VXDependencyStoreProxy().overriding(namesKeyPath, first));
        ui.emplace(FirstGroupName{});
        EXPECT_TRUE(ui->byText("Family"));
    }
    // Another store bound later is not read again; changes of the held one still show.
    VXDependencyStoreProxy::Scope later(VXDependencyStoreProxy().overriding(namesKeyPath, storeWith("Work")));
    first->names.set({"Trip"});
    ui->update();
    EXPECT_TRUE(ui->byText("Trip"));
    EXPECT_FALSE(ui->byText("Work"));
}

}  // namespace
