#include <gtest/gtest.h>

#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Passkeys/KRTVaultringPasskey.h"

TEST(KRTOngoingSharingGroupProvider, AnswersFromTheGroupsLastReportedAsAWhole) {
    KRTOngoingSharingGroupProvider provider;
    EXPECT_EQ(provider.cachedGroupWithID("group-1"), std::nullopt);
    provider.setCachedGroups({{"group-1", "Family"}, {"group-2", std::nullopt}, {"", "Mine"}});
    EXPECT_EQ(provider.cachedGroupWithID("group-1"), (KRTOngoingSharingGroup{"group-1", "Family"}));
    EXPECT_EQ(provider.cachedGroupWithID("group-2"), (KRTOngoingSharingGroup{"group-2", std::nullopt}));
    EXPECT_EQ(provider.cachedGroupWithID(KRTOngoingSharingGroupIDNone), std::nullopt);  // the unshared items are no group
    EXPECT_EQ(provider.cachedGroupWithID("Group-1"), std::nullopt);
    EXPECT_EQ(provider.cachedGroups().size(), 2u);
    EXPECT_NE(provider.description().find("2 cached groups"), std::string::npos);

    provider.setCachedGroups({{"group-2", "Work"}});
    EXPECT_EQ(provider.cachedGroupWithID("group-1"), std::nullopt);
    EXPECT_EQ(provider.cachedGroupWithID("group-2")->displayName, std::optional<std::string>("Work"));
}

TEST(KRTOngoingSharingGroupProvider, TheSharedProviderIsOneForTheProcess) {
    EXPECT_EQ(KRTOngoingSharingGroupProvider::sharedProvider(), KRTOngoingSharingGroupProvider::sharedProvider());
    EXPECT_TRUE(KRTOngoingSharingGroupProvider::sharedProvider());
}
