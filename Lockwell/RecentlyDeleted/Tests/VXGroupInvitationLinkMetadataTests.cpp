/*
 * Checks that a group's invitation metadata survives its archived form, that two groups share one
 * address, and that the group's identifier can be read back from the parameters once they are
 * joined to that address.
 */
#include <gtest/gtest.h>

#include "Lockwell/RecentlyDeleted/VXGroupInvitationLinkMetadata.h"
#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Outside/WebEngine/LinkMetadata.h"

namespace {

using outside::webengine::LinkMetadata;

TEST(GroupInvitationLinkMetadata, EveryGroupSharesTheFallbackLinkAndIsToldApartByItsParameters) {
    const VXSharingGroup family{KRTSavedAccount::GroupID{"group-1"}, "Family", ""};
    // The second identifier holds a space and characters that have a meaning of their own in a
    // URL. Left unescaped, "&" or "#" could cut the value short when it is read back.
    const VXSharingGroup team{KRTSavedAccount::GroupID{"g 2/&=#"}, "Team & Co", ""};
    auto first = LinkMetadata::fromArchivedData(family.invitationLinkMetadata());
    auto second = LinkMetadata::fromArchivedData(team.invitationLinkMetadata());
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->url, KRTOngoingSharingInvitationFallbackURL().absoluteString());
    EXPECT_EQ(first->url, second->url);
    ASSERT_TRUE(first->passwordGroupInvitation && second->passwordGroupInvitation);
    EXPECT_EQ(first->passwordGroupInvitation->groupName, "Family");
    EXPECT_EQ(second->passwordGroupInvitation->groupName, "Team & Co");
    EXPECT_EQ(first->passwordGroupInvitation->urlParameters, "sharingGroupID=group-1");
    // The parameters read back as the app's link reads its own, whatever the identifier holds.
    for (const auto& [group, metadata] : {std::pair{&family, &*first}, std::pair{&team, &*second}}) {
        // The parameters are joined as the fragment, after "#".
        auto link = outside::URL::parse(*metadata->url + "#" + metadata->passwordGroupInvitation->urlParameters);
        ASSERT_TRUE(link);
        EXPECT_EQ(KRTPasswordManagerURL::valueForPasswordManagerURL(*link, KRTPasswordManagerURLSharingGroupIDKey), group->id.rawValue);
    }
}

}  // namespace
