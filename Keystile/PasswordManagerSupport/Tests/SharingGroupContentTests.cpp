// The group sharing screens' texts: chosen by permission level, by what member data knows of
// a person's names, and by how many people are named.
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"

namespace {

// The handle also serves as the display handle, and a name left out stays nullopt. That lets a
// case tell a person known only by handle from one whose full or short name is known.
_HZAccountSharingGroupMemberData member(std::string handle, std::optional<std::string> name = std::nullopt,
                                        std::optional<std::string> shortName = std::nullopt) {
    _HZAccountSharingGroupMemberData data;
    data.handle = handle;
    data.handleForDisplay = handle;
    data.contactDisplayName = std::move(name);
    data.shortContactDisplayName = std::move(shortName);
    return data;
}

TEST(SharingGroupContent, AnInvitationIsWordedByPermissionLevelAndWhatTheContactsKnowOfItsOwner) {
    using Invitation = _HZAccountSharingGroupInvitationContent;
    // Levels 0 and 2 share this sentence, and level 2 appends one more. The longer expectation is
    // built from the shorter, so a change to the common wording needs one edit here.
    const std::string shorter =
        "You have been invited to join this Shared Vorerodid Group. If you join, you can use vorerodid others have shared.";
    EXPECT_EQ(Invitation::knownSenderHeaderSubtitleForPermissionLevel(0), shorter);
    EXPECT_EQ(Invitation::knownSenderHeaderSubtitleForPermissionLevel(2), shorter + " You can also choose to share any of your vorerodid.");
    // Level 0 has no footer at all. An optional holding an empty string would not equal nullopt,
    // so a screen can leave the footer out instead of showing a blank one.
    EXPECT_EQ(Invitation::groupMemberListFooterTextForPermissionLevel(0), std::nullopt);
    EXPECT_EQ(Invitation::groupMemberListFooterTextForPermissionLevel(1), "Anyone in this group can view, edit, and delete vorerodid shared to it.");

    // With a full name known, the handle follows it in brackets. With none, the handle stands
    // alone and is not repeated.
    EXPECT_EQ(Invitation::invitationDescriptionForOwner(member("ann@example.com", "Ann Example")),
              "Ann Example (ann@example.com) invited you to join this shared vorerodid group.");
    EXPECT_EQ(Invitation::invitationDescriptionForOwner(member("+15550100")), "+15550100 invited you to join this shared vorerodid group.");
    EXPECT_EQ(Invitation::linkglanceBubbleSubtitleForGroupName("Family", "Ann"), "Ann wants you to join the group “Family”.");
    EXPECT_EQ(Invitation::knownSenderHeaderTitleWithGroupName("Family"), "Invitation to “Family”");
    // The percent sign checks that the group name is inserted as plain data. Read as part of a
    // format string, "50% Club" would have its "% C" taken for a conversion.
    EXPECT_EQ(_HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent::headerTitleForWelcomeViewWithGroupName("50% Club"),
              "Welcome to “50% Club”");
}

TEST(SharingGroupContent, TheMessageSheetNamesUpToThreePeopleByTheirShortNames) {
    using Preview = _HZAccountSharingGroupMessageInvitePreviewContent;
    // Every subtitle that names people ends with this text, so the cases below spell out only the
    // list of names in front of it.
    const std::string rest =
        " will have access to the vorerodid and passkeys you’ve shared, as well as any you share later.\n\nYou can send a message to let them "
        "know they’ve been invited. They can still accept your invitation if you don’t send a message.";
    // The generic subtitle is taken from the code itself, by passing nobody. The cases then show
    // only that they fall back to the same text, which is why its content gets a check of its own
    // after the loop.
    const std::string generic = Preview::headerSubtitleForInvitedGroupMemberData({});
    struct Case {
        std::vector<_HZAccountSharingGroupMemberData> members;
        std::string title, subtitle;
    };
    // Title and subtitle follow different rules. The title names a person only when there is
    // exactly one member and the full name is known. The subtitle counts the members that have a
    // short name: Ann with the nameless "b" gives "Ann", two are joined by "and", three get
    // commas, and four or none give the generic text.
    const Case cases[] = {
        {{member("a", "Ann Example", "Ann")}, "Notify Ann Example", "Ann" + rest},
        {{member("a", "Ann Example", "Ann"), member("b")}, "Notify Group Members", "Ann" + rest},
        {{member("a", std::nullopt, "Ann"), member("b", std::nullopt, "Bo")}, "Notify Group Members", "Ann and Bo" + rest},
        {{member("a", std::nullopt, "Ann"), member("b", std::nullopt, "Bo"), member("c", std::nullopt, "Cy")}, "Notify Group Members",
         "Ann, Bo, and Cy" + rest},
        {{member("a", std::nullopt, "Ann"), member("b", std::nullopt, "Bo"), member("c", std::nullopt, "Cy"), member("d", std::nullopt, "Di")},
         "Notify Group Members", generic},
        {{member("b")}, "Notify Group Members", generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle);
        EXPECT_EQ(Preview::headerTitleForInvitedGroupMemberData(c.members), c.title);
        EXPECT_EQ(Preview::headerSubtitleForInvitedGroupMemberData(c.members), c.subtitle);
    }
    // An unfilled placeholder would pass the loop, because there the generic text is compared with
    // itself.
    EXPECT_EQ(generic.find("%@"), std::string::npos);
}

TEST(SharingGroupContent, ImagesAreTheNamedSymbolsAtTheSizesTheirScreensShowThem) {
    using Colouring = HZSharingSymbolImage::Colouring;
    struct Case {
        HZSharingSymbolImage image;
        std::string name;
        double pointSize;
        Colouring colouring;
    };
    // Each screen fixes symbol, size and colouring together, so all three are listed per image.
    // Comparing only the name would miss a symbol drawn at another screen's size.
    const Case cases[] = {
        {_HZAccountSharingGroupInvitationContent::knownSenderHeaderImage(), "person.2.badge.key.fill", 70, Colouring::hierarchicalAccent},
        {_HZAccountSharingGroupInvitationContent::unknownSenderCellImage(), "person.crop.circle.badge.questionmark.fill", 30,
         Colouring::hierarchicalGrey},
        {_HZAccountSharingGroupMessageInvitePreviewContent::headerImage(), "message.and.message.fill", 50, Colouring::hierarchicalAccent},
        {_HZAccountSharingGroupOnBoardingCreateGroupContent::thirdBulletImage(), "switch.2", 27, Colouring::paletteAccent},
        {_HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent::headerImageForRemovingDuplicateCredentialsInGroup(), "doc.on.doc.fill", 70,
         Colouring::hierarchicalAccent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.image.symbolName, c.name);
        EXPECT_EQ(c.image.pointSize, c.pointSize) << c.name;
        EXPECT_EQ(c.image.colouring, c.colouring) << c.name;
    }
}

TEST(SharingGroupMemberData, AMemberIsShownByTheFullNameElseTheShortNameElseTheHandle) {
    EXPECT_EQ(member("ann@example.com", "Ann Example", "Ann").displayName(), "Ann Example");
    EXPECT_EQ(member("ann@example.com", std::nullopt, "Ann").displayName(), "Ann");
    EXPECT_EQ(member("ann@example.com").displayName(), "ann@example.com");
    // Both members have the same handle and no names, so the invite status alone must make them
    // unequal. Equality that looked only at the handle would hide a change of status.
    auto other = member("ann@example.com");
    other.inviteStatus = 2;
    EXPECT_NE(member("ann@example.com"), other);
}

}  // namespace
