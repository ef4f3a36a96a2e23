#include "Lockwell/GroupManagement/VXNotifyGroupMembersView.h"

#include <memory>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/SetupFlows/VXSendGroupInviteMessageAction.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

using namespace outside::ui;

namespace {

using Preview = _HZAccountSharingGroupMessageInvitePreviewContent;

std::vector<_HZAccountSharingGroupMemberData> memberData(const std::vector<VXGroupMember>& members) {
    std::vector<_HZAccountSharingGroupMemberData> data;
    for (const auto& member : members) data.push_back(member.makeMemberData());
    return data;
}

// The invited members' pictures side by side, overlapping, at most five.
Element memberPictures(const std::vector<VXGroupMember>& members) {
    constexpr std::size_t kMaxCount = 5;
    constexpr double kSize = 100, kOverlap = 0.3;
    std::vector<Element> pictures;
    for (std::size_t i = 0; i < members.size() && i < kMaxCount; ++i) {
        pictures.push_back(Image("person.crop.circle.fill")
                               .frame(Frame{.width = kSize, .height = kSize})
                               .accessibilityLabel(members[i].displayName)
                               .accessibilityIdentifier("InvitedMemberPicture"));
    }
    return HStack(std::move(pictures), -kSize * kOverlap, VerticalAlignment::center).accessibilityIdentifier("InvitedMemberPictures");
}

}  // namespace

VXOnboardingView::Content VXNotifyGroupMembersView::notifyGroupMembersContent(const std::vector<VXGroupMember>& invitedMembers) {
    VXOnboardingView::Content content;
    content.image = Preview::headerImageName();
    content.title = Preview::headerTitleForInvitedGroupMemberData(memberData(invitedMembers));
    content.subtitle = Preview::headerSubtitleForInvitedGroupMemberData(memberData(invitedMembers));
    if (invitedMembers.size() >= 2) content.contentType = VXOnboardingView::Content::BodyView{memberPictures(invitedMembers)};
    content.usesContentDrivenToolbar = true;
    return content;
}

Element VXNotifyGroupMembersView::body(Context& cx) const {
    const VXSendGroupInviteMessageAction send = cx.environment(sendGroupInviteMessageAction);
    // The page's life: a send that ends after the page went is cancelled with it, silently.
    auto alive = cx.lazyState<std::shared_ptr<bool>>("alive", [] { return std::make_shared<bool>(true); }).get();
    auto report = actionPerformed;
    auto sendMessage = [send, group = group, members = invitedMembers, report, weak = std::weak_ptr<bool>(alive)] {
        send(group, members, [report, weak](std::optional<outside::Error> error) {
            auto alive = weak.lock();
            if (!alive || !*alive) return;
            if (error) {
                KRTLog::vorerodid().error("Failed to send a shared vorerodid group invite message. {}",
                                          {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
                return;
            }
            if (report) report(Action::messageSent);
        });
    };
    return Element(VXOnboardingView{notifyGroupMembersContent(invitedMembers),
                                    VXOnboardingView::ButtonModel{Preview::sendMessageButtonTitle(), sendMessage},
                                    VXOnboardingView::ButtonModel{Preview::notNowButtonTitle(),
                                                                  [report] {
                                                                      if (report) report(Action::cancel);
                                                                  }}})
        .onDisappear([alive] { *alive = false; })
        .accessibilityIdentifier("NotifyGroupMembersView");
}
