#include "Lockwell/GroupManagement/VXGroupMembersList.h"

#include "Lockwell/GroupManagement/VXGroupMemberDetailView.h"
#include "Lockwell/GroupManagement/VXGroupMemberRow.h"
#include "Lockwell/GroupSharing/VXAddGroupMembersField.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The add-members sheet: the field in which people are chosen, "Cancel" and "Add".
struct AddMembersSheet {
    std::shared_ptr<VXAddGroupMembersViewModel> model;
    std::shared_ptr<outside::contacts::ContactStore> contacts;
    std::function<void(std::vector<VXUserHandle>)> addMembers;
    Binding<bool> isPresented;

    Element body(Context& cx) const {
        auto chosen = cx.lazyState<std::shared_ptr<VXAddGroupMembersViewModel>>("model", [this] {
                            return model ? model : VXAddGroupMembersViewModel::make();
                        }).get();
        const VXAddGroupMembersField field{KRTLookUpLocalizedString("To:"), {}, chosen};
        auto coordinator = cx.lazyState<std::shared_ptr<VXAddGroupMembersField::Coordinator>>("coordinator", [&] {
                                 auto made = field.makeCoordinator(contacts);
                                 field.makeTokenField(*made);
                                 return made;
                             }).get();
        observe(cx, chosen->selectedAutocompleteResults);
        const bool nobodyChosen = chosen->selectedHandles().empty();
        auto add = [chosen, addMembers = addMembers, isPresented = isPresented] {
            if (addMembers) addMembers(chosen->selectedHandles());
            isPresented.set(false);
        };
        auto cancel = [isPresented = isPresented] { isPresented.set(false); };
        return VStack({field.body(coordinator),
                       HStack({Spacer(), Button(KRTLookUpLocalizedString("Cancel"), cancel, ButtonRole::cancel).accessibilityIdentifier("CancelAddMembersButton"),
                               Button(KRTLookUpLocalizedString("Add"), add, ButtonRole::confirm).disabled(nobodyChosen).accessibilityIdentifier("AddMembersButton")})})
            .padding(20)
            .accessibilityIdentifier("AddGroupMembersSheet");
    }
};

}  // namespace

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
        .sheet(presented, [model = addMembersModel, contacts = contacts, addMembers = addMembers, presented] {
            return Element(AddMembersSheet{model, contacts, addMembers, presented});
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
    Element header = Button(HStack({Text(title), Spacer(), Image(isExpanded.get() ? "chevron.down" : "chevron.right")}),
                            [isExpanded] { isExpanded.set(!isExpanded.get()); })
                         .buttonStyle("plain")
                         .accessibilityIdentifier("CollapsibleSectionHeader");
    std::vector<Element> shown;
    if (isExpanded.get()) shown.push_back(content);
    return Section(std::move(shown), std::move(header), Element());
}
