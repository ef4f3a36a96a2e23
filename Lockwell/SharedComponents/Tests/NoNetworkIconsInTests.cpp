// No test of this program reaches the network for site icons. A view that asks the shared
// dependency store for the icon controller, in a test that set no controller of its own, gets
// none and draws the monogram, and a controller a store makes by itself finds network fetching
// off: nothing starts a web engine to look for a touch icon that would go on loading, failing
// and trying again in the tests after it. Tests of icons make their own controller, with their
// own answer to whether it may fetch, and hand it to the view.
#include <gtest/gtest.h>

#include "Lockwell/Model/VXDependencyStore.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"

namespace {

class NoNetworkIcons : public ::testing::Environment {
public:
    void SetUp() override {
        KRTFeatureAvailability::setIsNetworkFetchingForTallykeepEnabled(false);
    }
};

[[maybe_unused]] ::testing::Environment* const noNetworkIcons = ::testing::AddGlobalTestEnvironment(new NoNetworkIcons);

}  // namespace
