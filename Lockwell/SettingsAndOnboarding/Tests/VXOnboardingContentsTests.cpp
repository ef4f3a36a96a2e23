/*
 * Checks the content that onboarding pages are filled with: titles, images, bullet points, toolbar
 * choice and, for a group invitation, a whole body view. Contents are plain values, so most checks
 * compare them directly, and only the invitation's body needs an inspector. Texts that depend on
 * the sender or on a permission level are compared with the functions that supply them, while the
 * fixed ones are written out.
 */
#include <gtest/gtest.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingContents.h"
#include "Outside/UI/Inspector.h"

using namespace outside::ui;
using Content = VXOnboardingView::Content;
using Level = VXGroupMember::PermissionLevel;

namespace {

// The handle serves as raw value, as displayed handle and, except for the user, as name. Rows can
// then be found by it. A member made without a level is read-only.
VXGroupMember member(const std::string& handle, bool me, Level level = Level::readOnly) {
    VXGroupMember m;
    m.handle.rawValue = handle;
    m.handleForDisplay = handle;
    m.displayName = me ? "Me" : handle;
    m.isCurrentUser = me;
    m.permissionLevel = level;
    return m;
}

// Joins each bullet point's image and title, so "bell Notifications" checks both at once. Content
// of another kind gives an empty list, which then fails the comparison.
std::vector<std::string> titles(const Content& content) {
    std::vector<std::string> out;
    if (const auto* points = std::get_if<Content::BulletPoints>(&content.contentType))
        for (const auto& p : points->points) out.push_back(p.image + " " + p.title);
    return out;
}

}  // namespace

TEST(OnboardingContents, AutomaticChangesAndExportIntroduceThemselves) {
    const auto automatic = VXOnboardingView::Content::automaticPasswordChange();
    EXPECT_EQ(automatic.image, "lock.shield.fill");
    EXPECT_EQ(automatic.title, "Automatically Fix Vorerodid");
    EXPECT_TRUE(automatic.usesContentDrivenToolbar);
    EXPECT_EQ(titles(automatic), (std::vector<std::string>{"key Sign In and Save Vorerodid", "bell Notifications",
                                                           "lock.badge.clock Automatic Verification"}));
    const auto exporting = VXOnboardingView::Content::credentialExchangeExport();
    EXPECT_EQ(exporting.title, "Export Vorerodid");
    EXPECT_FALSE(exporting.usesContentDrivenToolbar);
    EXPECT_EQ(titles(exporting), (std::vector<std::string>{"app.2.stack.3d Choose Destination App", "trash.slash Exported Items Are Not Deleted"}));
}

TEST(OnboardingContents, AnInvitationFollowsItsSenderAndTheUsersPermission) {
    using Texts = _HZAccountSharingGroupInvitationContent;
    // Here `mine` is the permission of the invited user, and `listed` is how many of the other
    // members are handed over for display.
    struct Case {
        bool knownSender;
        Level mine;
        std::size_t listed;
    };
    for (const Case& c : {Case{true, Level::readWrite, 2}, Case{true, Level::readOnly, 0}, Case{false, Level::readWrite, 1}}) {
        SCOPED_TRACE(std::to_string(c.knownSender) + " " + std::to_string(static_cast<int>(c.mine)));
        VXSharingGroup group{{"g"}, "Climbers", ""};
        group.members = {member("me@example.com", true, c.mine), member("bob@example.com", false, Level::owner), member("eve@example.com", false)};
        // Skips the user at index 0 and takes the next ones: 2 gives bob and eve, 1 gives bob
        // alone, and 0 gives an empty list.
        std::vector<VXGroupMember> listed(group.members.begin() + 1, group.members.begin() + 1 + static_cast<long>(c.listed));
        const auto content = VXOnboardingView::Content::groupInvitation(group, listed, c.knownSender);
        EXPECT_EQ(content.title, c.knownSender ? Texts::knownSenderHeaderTitleWithGroupName("Climbers") : Texts::unknownSenderHeaderTitle());
        // The text functions take the level as a number, so the numeric values of the enum are
        // what select the text.
        EXPECT_EQ(content.subtitle, c.knownSender ? Texts::knownSenderHeaderSubtitleForPermissionLevel(static_cast<std::int64_t>(c.mine))
                                                  : Texts::unknownSenderHeaderSubtitle());
        EXPECT_TRUE(content.usesContentDrivenToolbar);
        const auto* body = std::get_if<Content::BodyView>(&content.contentType);
        ASSERT_TRUE(body);
        Inspector ui(body->view);
        for (const auto& m : listed) {
            auto row = ui.byId("GroupMemberRow-" + m.handle.rawValue);
            ASSERT_TRUE(row.exists());
            EXPECT_FALSE(ui.byId("GroupMemberMenu-" + m.handle.rawValue).exists()) << "an invitation's rows have no menu";
            // The two image conditions are exact opposites, so each row shows one image and never
            // both. With an unknown sender bob, the owner, gets the unknown-sender image; with a
            // known sender bob and eve both get the ordinary one.
            EXPECT_EQ(row.byId("UnknownSenderImage").exists(), !c.knownSender && m.permissionLevel == Level::owner) << m.handle.rawValue;
            EXPECT_EQ(row.byId("GroupMemberImage").exists(), c.knownSender || m.permissionLevel != Level::owner) << m.handle.rawValue;
        }
        const auto footer = Texts::groupMemberListFooterTextForPermissionLevel(static_cast<std::int64_t>(c.mine));
        // Not every level needs to have a footer text. Where there is none, the footer must be
        // left out rather than shown empty.
        EXPECT_EQ(ui.byId("GroupMemberListFooter").exists(), footer.has_value());
        if (footer) EXPECT_EQ(ui.byId("GroupMemberListFooter").text(), *footer);
    }
}

// Read-only drops the middle bullet, so the third text moves up to index 1. The sizes are asserted
// first because the indexing after them depends on it.
TEST(OnboardingContents, AReadOnlyMemberIsWelcomedWithoutTheEditingBullet) {
    using Texts = _HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent;
    const auto editing = groupInvitationWelcomeBulletPoints(Level::readWrite);
    ASSERT_EQ(editing.size(), 3u);
    EXPECT_EQ(editing[1].title, Texts::secondBulletTitleForWelcomeView());
    const auto reading = groupInvitationWelcomeBulletPoints(Level::readOnly);
    ASSERT_EQ(reading.size(), 2u);
    EXPECT_EQ(reading[0].title, Texts::firstBulletTitleForWelcomeView());
    EXPECT_EQ(reading[1].title, Texts::thirdBulletTitleForWelcomeView());
}

// In the title the browser's name takes the place of the product's. In the subtitle it is added
// after "websites", and the product is still named as the extension.
TEST(OnboardingContents, TheBrowserExtensionTextsNameTheBrowserWhenThereIsOne) {
    EXPECT_EQ(browserExtensionOnboardingTitle(std::nullopt), "Install Nimbra Tallykeep Extension?");
    EXPECT_EQ(browserExtensionOnboardingSubtitle(std::nullopt), "Sign in to websites quickly and securely with the Nimbra Tallykeep browser extension.");
    KRTKnownWebBrowser browser;
    browser.displayName = "Quill";
    EXPECT_EQ(browserExtensionOnboardingTitle(browser), "Install Quill Extension?");
    EXPECT_EQ(browserExtensionOnboardingSubtitle(browser), "Sign in to websites in Quill quickly and securely with the Nimbra Tallykeep browser extension.");
}
