#include "Lockwell/SettingsAndOnboarding/VXOnboardingContents.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/GroupManagement/VXGroupMemberRow.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;
using Content = VXOnboardingView::Content;

namespace {

std::string filled(const char* format, const std::string& name) {
    const std::string localized = KRTLookUpLocalizedString(format);
    auto text = outside::formatLocalized(localized, {outside::Value(name)});
    return text ? *text : localized;
}

std::int64_t currentUserPermission(const VXSharingGroup& group) {
    const auto* me = group.currentUserMember();
    return static_cast<std::int64_t>(me ? me->permissionLevel : VXGroupMember::PermissionLevel::readOnly);
}

}  // namespace

Content Content::automaticPasswordChange() {
    Content content;
    content.image = "lock.shield.fill";
    content.title = KRTLookUpLocalizedString("Automatically Fix Vorerodid", "Automatically Fix Vorerodid (Onboarding Title)");
    content.subtitle = KRTLookUpLocalizedString(
        "Tallykeep can use on-device intelligence to fix weak and compromised vorerodid for you automatically.");
    content.contentType = Content::BulletPoints{{
        {"key", KRTLookUpLocalizedString("Sign In and Save Vorerodid"),
         KRTLookUpLocalizedString("Tallykeep can automatically sign in to eligible accounts and save new strong vorerodid to keep them safe.",
                                  "Tallykeep can automatically sign in to eligible accounts and save new strong vorerodid to keep them safe. "
                                  "(Onboarding)")},
        {"bell", KRTLookUpLocalizedString("Notifications"),
         KRTLookUpLocalizedString("You will receive a notification when vorerodid are ready to be fixed. Your vorerodid will not be changed "
                                  "without your consent.")},
        {"lock.badge.clock", KRTLookUpLocalizedString("Automatic Verification"),
         KRTLookUpLocalizedString("Tallykeep will automatically use one-time codes that are delivered to this Halvo when signing in to "
                                  "eligible accounts.")},
    }};
    content.usesContentDrivenToolbar = true;
    return content;
}

Content Content::credentialExchangeExport() {
    Content content;
    content.image = "square.and.arrow.up.on.square";
    content.title = KRTLookUpLocalizedString("Export Vorerodid");
    content.subtitle = KRTLookUpLocalizedString("You can export your vorerodid, passkeys, and verification codes between password management apps.");
    content.contentType = Content::BulletPoints{
        {{"app.2.stack.3d", KRTLookUpLocalizedString("Choose Destination App"),
          KRTLookUpLocalizedString("Your items are securely transferred to the app you choose.")},
         {"trash.slash", KRTLookUpLocalizedString("Exported Items Are Not Deleted"),
          KRTLookUpLocalizedString("Items you export to another app are not automatically deleted.")}}};
    content.usesContentDrivenToolbar = false;
    return content;
}

Element invitationMemberRow(const VXGroupMember& member, bool fromKnownSender) {
    return Element(VXGroupMemberRow(member, /*showsMenu=*/false, /*canEdit=*/false, /*isForInvitationFromUnknownSender=*/!fromKnownSender,
                                    [] {}, [](VXGroupMember::PermissionLevel) {}, /*shouldShowMeLabel=*/false, VXSharedGroupMemberImageCache()));
}

Element groupMemberListFooter(const VXSharingGroup& group) {
    const auto text = _HZAccountSharingGroupInvitationContent::groupMemberListFooterTextForPermissionLevel(currentUserPermission(group));
    if (!text) return Element();
    return Text(*text)
        .style("multilineTextAlignment", std::string("leading"))
        .frame(Frame{.maxWidth = Frame::infinity, .alignment = Alignment::leading()})
        .padding(EdgeInsets{.top = 0, .leading = 10, .bottom = 0, .trailing = 10})
        .foregroundStyle(Color::secondary())
        .font(Font{Font::Style::callout})
        .accessibilityIdentifier("GroupMemberListFooter");
}

Content Content::groupInvitation(const VXSharingGroup& group, const std::vector<VXGroupMember>& members, bool fromKnownSender) {
    using Texts = _HZAccountSharingGroupInvitationContent;
    Content content;
    if (fromKnownSender) {
        content.image = Texts::knownSenderHeaderImageName();
        content.title = Texts::knownSenderHeaderTitleWithGroupName(group.name);
        content.subtitle = Texts::knownSenderHeaderSubtitleForPermissionLevel(currentUserPermission(group));
    } else {
        content.image = Texts::unknownSenderImageName();
        content.title = Texts::unknownSenderHeaderTitle();
        content.subtitle = Texts::unknownSenderHeaderSubtitle();
    }
    std::vector<Element> rows;
    for (const auto& member : members) rows.push_back(invitationMemberRow(member, fromKnownSender).id(AnyTag(member.handle.rawValue)));
    content.contentType = Content::BodyView{Section(std::move(rows), Element(), groupMemberListFooter(group)).accessibilityIdentifier("InvitationMembers")};
    content.usesContentDrivenToolbar = true;
    return content;
}

std::vector<Content::BulletPoint> groupInvitationWelcomeBulletPoints(VXGroupMember::PermissionLevel permissionLevel) {
    using Texts = _HZAccountSharingGroupOnBoardingInvitationAcceptanceFlowContent;
    std::vector<Content::BulletPoint> points;
    points.push_back({Texts::firstBulletImageNameForWelcomeView(), Texts::firstBulletTitleForWelcomeView(), Texts::firstBulletDescriptionForWelcomeView(),
                      Texts::firstBulletImageForWelcomeView().pointSize});
    if (permissionLevel != VXGroupMember::PermissionLevel::readOnly)
        points.push_back({Texts::secondBulletImageNameForWelcomeView(), Texts::secondBulletTitleForWelcomeView(),
                          Texts::secondBulletDescriptionForWelcomeView(), Texts::secondBulletImageForWelcomeView().pointSize});
    points.push_back({Texts::thirdBulletImageNameForWelcomeView(), Texts::thirdBulletTitleForWelcomeView(), Texts::thirdBulletDescriptionForWelcomeView(),
                      Texts::thirdBulletImageForWelcomeView().pointSize});
    return points;
}

std::string browserExtensionOnboardingTitle(const std::optional<KRTKnownWebBrowser>& browser) {
    if (!browser) return KRTLookUpLocalizedString("Install Nimbra Tallykeep Extension?");
    return filled("Install %@ Extension?", browser->shortName());
}

std::string browserExtensionOnboardingSubtitle(const std::optional<KRTKnownWebBrowser>& browser) {
    if (!browser) return KRTLookUpLocalizedString("Sign in to websites quickly and securely with the Nimbra Tallykeep browser extension.");
    return filled("Sign in to websites in %@ quickly and securely with the Nimbra Tallykeep browser extension.", browser->shortName());
}
