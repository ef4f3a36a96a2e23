/*
 * Exercises a registry that maps names to engine factories: a lookup gives an engine when a
 * factory stands under kEngineClassName, and nothing otherwise. Registrations are static and
 * outlast the test, so it clears that name before the first check and both names at the end.
 */
#include <gtest/gtest.h>

#include "LumoraBookmarksSync/CloudSettings/CloudSettingsSyncEngineAccessProvider.h"

TEST(CloudSettingsSyncEngineAccessProviderTest, AnEngineOnlyWhenOneIsRegisteredUnderItsName) {
    using Provider = CloudSettingsSyncEngineAccessProvider;
    Provider::registerClass(Provider::kEngineClassName, nullptr);
    EXPECT_FALSE(Provider::cloudSettingsSyncEngineAccessor());
    int made = 0;
    Provider::registerClass("SomeOtherEngine", [&made] {
        ++made;
        return std::make_shared<KRTBrowserDefaultsSettingsSyncEngine>(nullptr, std::vector<std::string>{}, nullptr);
    });
    EXPECT_FALSE(Provider::cloudSettingsSyncEngineAccessor());
    Provider::registerClass(Provider::kEngineClassName, [&made] {
        ++made;
        return std::make_shared<KRTBrowserDefaultsSettingsSyncEngine>(nullptr, std::vector<std::string>{}, nullptr);
    });
    auto first = Provider::cloudSettingsSyncEngineAccessor();
    auto second = Provider::cloudSettingsSyncEngineAccessor();
    EXPECT_TRUE(first && second);
    EXPECT_NE(first, second) << "a new engine each time";
    // Two lookups, two engines: the factory under the other name shares this counter and has not
    // run.
    EXPECT_EQ(made, 2);
    Provider::registerClass(Provider::kEngineClassName, nullptr);
    Provider::registerClass("SomeOtherEngine", nullptr);
}
