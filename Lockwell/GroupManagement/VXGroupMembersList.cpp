#include "Lockwell/GroupManagement/VXGroupMembersList.h"

#include "Lockwell/GroupManagement/VXGroupMemberDetailView.h"
#include "Lockwell/GroupManagement/VXGroupMemberRow.h"
#include "Lockwell/GroupSharing/VXAddGroupMembersView.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXGroupMembersList::body(Context& cx) const {
    auto addMembersSheetPresented = cx.lazyState<bool>("addMembersSheetPresented", [] { return false; });
    auto didShowAcceleratedAddMembersSheet = cx.lazyState<bool>("didShowAcceleratedAddMembersSheet", [] { return false; });
    const bool shouldShowAcceleratedAddMembersFlow = cx.environment(VXShouldShowAcceleratedAddMembersFlowEnvironmentKey);

    std::vector<Element> rows;
    for (const auto& member : groupMembers) {
        const VXUserHandle handle = member.handle;
        Element row = VXGroupMemberRow(
            member, showsMenu, canEdit, isForInvitationFromUnknownSender,
            [remove = removeMember, handle] {
                if (remove) remove(handle);
            },
            [update = updatePermission, handle](VXGroupMember::PermissionLevel level) {
                if (update) update(handle, level);
            },
            shouldShowMeLabel);
        if (canShowGroupMemberDetails) row = NavigationLink(std::move(row), AnyTag(VXGroupMemberDetailDestination{member, canEdit}));
        rows.push_back(std::move(row).id(handle.rawValue));
    }
    if (canEdit) {
        rows.push_back(Button(Label(KRTLookUpLocalizedString("Add People"), "plus.circle"), [addMembersSheetPresented] { addMembersSheetPresented.set(true); })
                           .accessibilityIdentifier("AddPeopleButton"));
    }
    const Binding<bool> presented = addMembersSheetPresented.binding();
    return Section(std::move(rows), Element(), footer)
        .onAppear([shouldShowAcceleratedAddMembersFlow, addMembersSheetPresented, didShowAcceleratedAddMembersSheet] {
            if (!shouldShowAcceleratedAddMembersFlow || didShowAcceleratedAddMembersSheet.get()) return;
            didShowAcceleratedAddMembersSheet.set(true);
            addMembersSheetPresented.set(true);
        })
        .sheet(presented, [members = groupMembers, model = addMembersModel, contacts = contacts, addMembers = addMembers] {
            return Element(VXAddGroupMembersView{members, addMembers, model, contacts});
        });
}

Element VXGroupMembersList::detailView(const VXGroupMemberDetailDestination& destination) const {
    if (!destination.canEdit && !destination.member.isCurrentUser) return EmptyView();
    const VXUserHandle handle = destination.member.handle;
    return VXGroupMemberDetailView(
        destination.member, destination.canEdit,
        [remove = removeMember, handle] {
            if (remove) remove(handle);
        },
        shouldDismissAfterRemovingMember, parameters);
}

Element VXCollapsibleSection::body(Context& cx) const {
    auto isExpanded = cx.state<bool>("isExpanded", true);
    const bool expanded = isExpanded.get();
    Element header = Button(HStack({Text(title).font(Font{Font::Style::headline, Font::Weight::medium}).style("textCase", std::string("none")),
                                    Spacer(),
                                    Image("chevron.forward")
                                        .font(Font{Font::Style::subheadline, Font::Weight::semibold})
                                        .foregroundStyle(Color::accent())
                                        .style("rotationRadians", chevronAngle(expanded, cx.environment(env::layoutDirection)))
                                        .animation(AnyTag(expanded))
                                        .accessibilityIdentifier("CollapsibleSectionChevron")},
                                   std::nullopt, VerticalAlignment::center)
                                // The whole header row takes clicks, the gap included.
                                .style("contentShape", std::string("rectangle"))
                                .padding(EdgeInsets{4, 0, 4, 0}),
                            [isExpanded] { isExpanded.set(!isExpanded.get()); })
                         .buttonStyle("plain")
                         .accessibilityIdentifier("CollapsibleSectionHeader");
    std::vector<Element> shown;
    if (expanded) shown.push_back(content);
    return Section(std::move(shown), std::move(header), Element());
}

double VXCollapsibleSection::chevronAngle(bool isExpanded, LayoutDirection direction) {
    if (!isExpanded) return 0;
    constexpr double quarterTurn = 1.5707963267948966;
    // The forward chevron points left in right-to-left layouts: it turns the other way to point down.
    return direction == LayoutDirection::rightToLeft ? -quarterTurn : quarterTurn;
}
