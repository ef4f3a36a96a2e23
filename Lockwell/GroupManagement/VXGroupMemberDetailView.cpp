/*
 * Builds the page of one group member as a form. The constructor makes the picture model, which
 * starts loading at once; body then lays out the picture, name and handle from the stored values
 * and adds the removal button where it applies.
 */
#include "Lockwell/GroupManagement/VXGroupMemberDetailView.h"

#include "Lockwell/GroupManagement/VXGroupMemberRow.h"
#include "Lockwell/Model/VXLocalizedString.h"

using namespace outside::ui;

VXGroupMemberDetailView::VXGroupMemberDetailView(VXGroupMember groupMember_, bool canEdit_, std::function<void()> removeMember_,
                                                 bool shouldDismissAfterRemovingMember_,
                                                 std::optional<VXRemoveGroupMemberConfirmationAlert::Parameters> parameters_,
                                                 std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache_)
    : groupMember(std::move(groupMember_)),
      canEdit(canEdit_),
      removeMember(std::move(removeMember_)),
      shouldDismissAfterRemovingMember(shouldDismissAfterRemovingMember_),
      parameters(std::move(parameters_)),
      groupMemberImageCache(std::move(groupMemberImageCache_)) {
    // Made here and not in body, so that building the body again reuses the model instead of
    // loading the picture again. It reads the members, because the parameters have been moved from
    // by now.
    imageHolder = VXGroupMemberImageModel::make(groupMemberImageCache, groupMember, imageSize);
}

Element VXGroupMemberDetailView::body(Context& cx) const {
    const auto dismiss = cx.environment(env::dismiss);
    // The caption depends on the handle's form alone: whatever is not a phone number is shown as
    // an email address.
    const bool isPhone = VXIsPhoneNumberHandle(groupMember.handle.rawValue);
    std::vector<Element> form{Section({HStack({Element(VXGroupMemberImage{imageHolder, imageSize, true}), Text(groupMember.displayName)},
                                              std::nullopt, VerticalAlignment::center),
                                       VStack({Text(VXLocalizedString(isPhone ? "Phone" : "Email"))
                                                   .font(Font{Font::Style::footnote})
                                                   .foregroundStyle(Color::secondary())
                                                   .accessibilityIdentifier("HandleCaption"),
                                               Text(groupMember.handleForDisplay)},
                                              std::nullopt, HorizontalAlignment::leading)})};
    // Both conditions are needed: even a user who may edit gets no button on the owner's page.
    if (canEdit && groupMember.permissionLevel != VXGroupMember::PermissionLevel::owner) {
        // The button keeps copies and not `this`, since the view value may be gone when it is
        // pressed. An empty removeMember is skipped, and the page still closes if asked to.
        auto remove = [removeMember = removeMember, dismissAfter = shouldDismissAfterRemovingMember, dismiss] {
            if (removeMember) removeMember();
            if (dismissAfter) dismiss();
        };
        form.push_back(Button(Text(VXLocalizedString("Remove From Group")).foregroundStyle(Color::red()).frame(Frame::widths(std::nullopt, std::nullopt, Frame::infinity).aligned(Alignment::center())), remove)
                           .accessibilityIdentifier("RemoveFromGroupButton"));
    }
    return Form(std::move(form)).accessibilityIdentifier("GroupMemberDetailView");
}
