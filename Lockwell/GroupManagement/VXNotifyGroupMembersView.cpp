#include "Lockwell/GroupManagement/VXNotifyGroupMembersView.h"

#include <cerrno>
#include <memory>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Lockwell/GroupManagement/VXGroupMemberImageStack.h"
#include "Lockwell/SetupFlows/VXSendGroupInviteMessageAction.h"
#include "Outside/Base/POSIXError.h"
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

// A send stopped on the way (the cancellation errno) is no failure to log.
bool isCancellation(const outside::Error& error) {
    return error.is(outside::kPOSIXErrorDomain, ECANCELED);
}

}  // namespace

VXOnboardingView::Content VXOnboardingView::Content::notifyGroupMembers(const std::vector<VXGroupMember>& invitedMembers) {
    VXOnboardingView::Content content;
    content.image = Preview::headerImageName();
    content.title = Preview::headerTitleForInvitedGroupMemberData(memberData(invitedMembers));
    content.subtitle = Preview::headerSubtitleForInvitedGroupMemberData(memberData(invitedMembers));
    if (invitedMembers.size() >= 2) content.contentType = VXOnboardingView::Content::BodyView{Element(VXGroupMemberImageStack(invitedMembers, /*size=*/100, /*overlap=*/0.3, /*maxCount=*/5,
                                                                                                   /*maskMultiplier=*/1.05, /*showsCurrentUser=*/false))};
    content.usesContentDrivenToolbar = true;
    return content;
}

Element VXNotifyGroupMembersView::body(Context& cx) const {
    const VXSendGroupInviteMessageAction send = cx.environment(sendGroupInviteMessageAction);
    // The page's life: a send that ends after the page went is cancelled with it, silently. The
    // page goes when its flow has ended (by "Not Now" while the send ran): reporting the sent
    // message then would end that flow a second time, its account store told twice that a pause
    // it took once is over.
    auto alive = cx.lazyState<std::shared_ptr<bool>>("alive", [] { return std::make_shared<bool>(true); }).get();
    auto report = actionPerformed;
    auto sendMessage = [send, group = group, members = invitedMembers, report, weak = std::weak_ptr<bool>(alive)] {
        send(group, members, [report, weak](std::optional<outside::Error> error) {
            auto alive = weak.lock();
            if (!alive || !*alive) return;
            if (error) {
                if (isCancellation(*error)) return;
                KRTLog::vorerodid().error("Failed to send a shared vorerodid group invite message. {}",
                                          {outside::log::Pub(lumora_privacyPreservingDescription(*error))});
                return;
            }
            if (report) report(Action::messageSent);
        });
    };
    return Element(VXOnboardingView{VXOnboardingView::Content::notifyGroupMembers(invitedMembers),
                                    VXOnboardingView::ButtonModel{Preview::sendMessageButtonTitle(), sendMessage},
                                    VXOnboardingView::ButtonModel{Preview::notNowButtonTitle(),
                                                                  [report] {
                                                                      if (report) report(Action::cancel);
                                                                  }}})
        .onDisappear([alive] { *alive = false; })
        .accessibilityIdentifier("NotifyGroupMembersView");
}
