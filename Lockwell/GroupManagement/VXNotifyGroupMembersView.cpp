#include "Lockwell/GroupManagement/VXNotifyGroupMembersView.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberData.h"
#include "Lockwell/SharedComponents/VXFormSheetHeader.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Content = _HZAccountSharingGroupMessageInvitePreviewContent;

const EnvironmentKey<VXSendGroupInvitationMessageAction> VXSendGroupInvitationMessageEnvironmentKey{
    "VXSendGroupInvitationMessage", [](const VXSharingGroup&, const std::vector<VXGroupMember>&, std::function<void()> done) {
        if (done) done();
    }};

Element VXNotifyGroupMembersView::body(Context& cx) const {
    auto isInvitationSheetPresented = cx.state<bool>("isInvitationSheetPresented", false);
    const auto send = cx.environment(VXSendGroupInvitationMessageEnvironmentKey);
    std::vector<_HZAccountSharingGroupMemberData> data;
    for (const auto& member : invitedMembers) data.push_back(member.makeMemberData());
    auto report = [actionPerformed = actionPerformed](Action action) {
        if (actionPerformed) actionPerformed(action);
    };
    auto notify = [send, group = group, members = invitedMembers, report, isInvitationSheetPresented] {
        isInvitationSheetPresented.set(true);
        auto done = [report, isInvitationSheetPresented] {
            isInvitationSheetPresented.set(false);
            report(Action::messageSent);
        };
        if (send) send(group, members, done);
        else done();
    };
    return VStack({Image(Content::headerImage().symbolName).font(Font{Font::Style::largeTitle}),
                   Element(VXFormSheetHeader{Content::headerTitleForInvitedGroupMemberData(data), Content::headerSubtitleForInvitedGroupMemberData(data)}),
                   Button(Content::sendMessageButtonTitle(), notify, ButtonRole::confirm).disabled(isInvitationSheetPresented.get()).accessibilityIdentifier("NotifyMembersButton"),
                   Button(Content::notNowButtonTitle(), [report] { report(Action::cancel); }, ButtonRole::cancel).accessibilityIdentifier("NotNowButton")})
        .padding(20)
        .accessibilityIdentifier("NotifyGroupMembersView");
}
