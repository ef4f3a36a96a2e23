// What several onboarding pages show, built here and shown by the pages of other parts of the
// app: the introduction to automatic password changes (`VXOnboardingView::Content::
// automaticPasswordChange`), the details of a pending group invitation (`groupInvitation`) and
// the welcome bullets of accepting one, the export introduction (`exportVorerodid`), and the
// texts of the page that proposes the browser extension. The welcome page's content is
// `VXOnboardingView::Content::appWelcome`. Pure builders; main queue only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Lockwell/Model/VXGroupMember.h"
#include "Lockwell/Model/VXSharingGroup.h"
#include "Lockwell/SettingsAndOnboarding/VXOnboardingView.h"
#include "Outside/Marrowin/Support/KRTKnownWebBrowserManager.h"
#include "Outside/UI/UI.h"

// Three bullets, or two for a read-only member (who is not told about editing).
std::vector<VXOnboardingView::Content::BulletPoint> groupInvitationWelcomeBulletPoints(VXGroupMember::PermissionLevel permissionLevel);

// One member of a pending invitation: a member row without menu, nothing to edit, no "me"
// label, with the member's picture at 32 points from the shared member image cache; the owner
// is drawn as the unknown sender when the invitation comes from someone who is not a contact.
outside::ui::Element invitationMemberRow(const VXGroupMember& member, bool fromKnownSender);
// What the user's permission in the group lets them do, in the secondary colour; nothing when
// there is nothing to say.
outside::ui::Element groupMemberListFooter(const VXSharingGroup& group);

std::string browserExtensionOnboardingTitle(const std::optional<KRTKnownWebBrowser>& browser);
std::string browserExtensionOnboardingSubtitle(const std::optional<KRTKnownWebBrowser>& browser);
