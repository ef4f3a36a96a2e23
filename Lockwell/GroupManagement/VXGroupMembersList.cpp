/*
 * Builds the section of member rows and the sheet for adding people. Each row's closures bind that
 * member's handle to the list's own callbacks, so a row never needs to know whom it reports on.
 * Two flags in the view context outlive a single body() call: one says whether the sheet is up,
 * the other whether it has already opened by itself.
 */
#include "Lockwell/GroupManagement/VXGroupMembersList.h"

#include "Lockwell/GroupManagement/VXCreateGroupView.h"
#include "Lockwell/GroupManagement/VXGroupMemberDetailView.h"
#include "Lockwell/GroupManagement/VXGroupMemberRow.h"
#include "Lockwell/GroupSharing/VXAddGroupMembersView.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXGroupMembersList::body(Context& cx) const {
    auto addMembersSheetPresented = cx.lazyState<bool>("addMembersSheetPresented", [] { return false; });
    auto didShowAcceleratedAddMembersSheet = cx.lazyState<bool>("didShowAcceleratedAddMembersSheet", [] { return false; });
    // The leading :: is needed: the new variable already hides the function of the same name
    // within its own initializer.
    const bool shouldShowAcceleratedAddMembersFlow = ::shouldShowAcceleratedAddMembersFlow(cx);

    std::vector<Element> rows;
    for (const auto& member : groupMembers) {
        const VXUserHandle handle = member.handle;
        // Every body() call makes new rows and so new image models; the shared image cache spares
        // a second fetch of pictures it already holds.
        Element row = VXGroupMemberRow(
            member, showsMenu, canEdit, isForInvitationFromUnknownSender,
            [remove = removeMember, handle] {
                if (remove) remove(handle);
            },
            [update = updatePermission, handle](VXGroupMember::PermissionLevel level) {
                if (update) update(handle, level);
            },
            shouldShowMeLabel);
        // The link's closure holds a copy of the whole list, so the page can be built after this
        // list value is gone.
        if (canShowGroupMemberDetails) {
            // The member's page, for an editor or the user's own row; an empty page otherwise.
            row = NavigationLink(std::move(row), "GroupMemberDetail-" + member.id().rawValue,
                                 [list = *this, destination = VXGroupMemberDetailDestination{member, canEdit}] { return list.detailView(destination); });
        }
        // The identity follows the member, not the position, so a row's state stays with its
        // member when the order changes.
        rows.push_back(std::move(row).id(member.id().rawValue));
    }
    std::vector<Element> actions;
    if (canEdit) {
        actions.push_back(Button(Label(KRTLookUpLocalizedString("Add People"), "plus.circle"), [addMembersSheetPresented] { addMembersSheetPresented.set(true); })
                              .accessibilityIdentifier("AddPeopleButton"));
    }
    const Binding<bool> presented = addMembersSheetPresented.binding();
    return Section(std::move(rows), Element(), footer, std::move(actions))
        .onAppear([shouldShowAcceleratedAddMembersFlow, addMembersSheetPresented, didShowAcceleratedAddMembersSheet] {
            // The second flag is what prevents a reopening: the sheet's own flag only tells
            // whether it is up now, so after closing, a later appearance would look like the
            // first.
            if (!shouldShowAcceleratedAddMembersFlow || didShowAcceleratedAddMembersSheet.get()) return;
            didShowAcceleratedAddMembersSheet.set(true);
            addMembersSheetPresented.set(true);
        })
        .sheet(presented, [members = groupMembers, addMembers = addMembers] { return Element(VXAddGroupMembersView{members, addMembers, nullptr, nullptr}); });
}

Element VXGroupMembersList::detailView(const VXGroupMemberDetailDestination& destination) const {
    // A user who cannot edit gets a page for their own record only.
    if (!destination.canEdit && !destination.member.isCurrentUser) return EmptyView();
    const VXUserHandle handle = destination.member.handle;
    return VXGroupMemberDetailView(
        destination.member, destination.canEdit,
        [remove = removeMember, handle] {
            if (remove) remove(handle);
        },
        shouldDismissAfterRemovingMember, parameters);
}
