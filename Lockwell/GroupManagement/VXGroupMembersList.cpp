#include "Lockwell/GroupManagement/VXGroupMembersList.h"

#include "Lockwell/GroupManagement/VXAddToContactsViewAnchor.h"
#include "Lockwell/GroupSharing/VXAddGroupMembersView.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXGroupMembersList::body(Context& cx) const {
    auto addMembersSheetPresented = cx.lazyState<bool>("addMembersSheetPresented", [] { return false; });
    auto didShowAcceleratedAddMembersSheet = cx.lazyState<bool>("didShowAcceleratedAddMembersSheet", [] { return false; });
    const bool shouldShowAcceleratedAddMembersFlow = cx.environment(VXShouldShowAcceleratedAddMembersFlowEnvironmentKey);

    std::vector<Element> rows;
    // Each row keeps a view behind it for the popover that adds the member to the contacts.
    for (const auto& member : groupMembers) {
        rows.push_back(Element(VXAddToContactsViewAnchor{[name = member.displayName](const VXAddToContactsViewAnchor::PresentAddToContactsViewProxy&) {
                           return Element(Text(name));
                       }}).id(member.handle.rawValue));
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
