#include "Lockwell/GroupManagement/VXGroupMembersList.h"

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
    for (const auto& member : groupMembers) rows.push_back(Text(member.displayName).id(member.handle.rawValue));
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
