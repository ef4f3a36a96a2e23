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

TEST(KRTOngoingSharingGroupProvider, AnInstalledSourceAnswersInPlaceOfTheCacheUntilRemoved) {
    KRTOngoingSharingGroupProvider provider;
    provider.setCachedGroups({{"cached", "Cached"}});
    provider.setCurrentUserParticipantID("me-cached");
    const KRTOngoingSharingGroupParticipant me{"me@example.com", 1, 0, std::nullopt, true};
    const KRTOngoingSharingGroupParticipant ann{"ann@example.com", 0, 2, "ann-id", false};
    std::vector<KRTOngoingSharingGroup> live{{"family", "Family", {me, ann}}, {"", "No identifier"}};
    provider.setSource({[&] { return live; }, [] { return std::optional<std::string>("me-live"); }});
    EXPECT_EQ(provider.cachedGroupWithID("family"), (KRTOngoingSharingGroup{"family", "Family", {me, ann}}));
    EXPECT_EQ(provider.cachedGroupWithID("cached"), std::nullopt);
    EXPECT_EQ(provider.cachedGroups().size(), 1u) << "a group without an identifier is none";
    EXPECT_EQ(provider.currentUserParticipantID(), "me-live");
    // The source is asked at each question: a change of the live groups is seen at once.
    live.push_back({"work", "Work"});
    EXPECT_EQ(provider.cachedGroups().size(), 2u);
    EXPECT_NE(provider.description().find("2 cached groups"), std::string::npos);

    provider.setSource({});
    EXPECT_EQ(provider.cachedGroupWithID("cached")->displayName, std::optional<std::string>("Cached"));
    EXPECT_EQ(provider.currentUserParticipantID(), "me-cached");
}
