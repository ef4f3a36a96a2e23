/*
 * Builds a member's row from a picture, one or two lines of text and, if wanted, a menu. The
 * constructor starts the picture request, title() and subtitle() choose the words, and body() puts
 * the parts together. The menu is built in a closure that takes the contacts anchor's proxy, so it
 * carries copies of the member and the callbacks. The pressed state is kept in the view context:
 * the pressing callback writes it and the button style reads it.
 */
#include "Lockwell/GroupManagement/VXGroupMemberRow.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupContent.h"
#include "Keystile/PasswordManagerSupport/HZPasswordManagerSupportExtras.h"
#include "Lockwell/ImportExport/VXOpenContactCard.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXPasteboard.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Contacts/HandleNormalization.h"
#include "Outside/Marrowin/Support/KRTDefaultsKeys.h"
#include "Outside/Base/Defaults.h"
#include "Outside/Marrowin/Support/vx_defaults.h"
#include "Outside/UI/Pressing.h"

using namespace outside::ui;
using Level = VXGroupMember::PermissionLevel;

namespace {

// The look of the options button: its label in the title-2 font at the light weight, primary
// while the button is pressed and secondary otherwise.
struct VXGroupMemberOptionsButtonStyle {
    Element makeBody(Element label, bool isPressed) const {
        return label.foregroundStyle(isPressed ? Color::primary() : Color::secondary()).font(Font{Font::Style::title2, Font::Weight::light});
    }
};

}  // namespace

// The email test comes first, so a handle that passes both counts as an email address. One that
// passes neither gives false, and the menu then offers to copy an email address.
bool VXIsPhoneNumberHandle(const std::string& handle) {
    return !outside::contacts::normalizedEmailHandle(handle) && outside::contacts::normalizedPhoneHandle(handle, "").has_value();
}

VXGroupMemberRow::VXGroupMemberRow(VXGroupMember member_, bool showsMenu_, bool canEdit_, bool isForInvitationFromUnknownSender_,
                                   std::function<void()> removeMember_, std::function<void(Level)> updatePermission_,
                                   bool shouldShowMeLabel_, std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache_)
    : member(std::move(member_)),
      showsMenu(showsMenu_),
      canEdit(canEdit_),
      isForInvitationFromUnknownSender(isForInvitationFromUnknownSender_),
      removeMember(std::move(removeMember_)),
      updatePermission(std::move(updatePermission_)),
      shouldShowMeLabel(shouldShowMeLabel_),
      groupMemberImageCache(std::move(groupMemberImageCache_)) {
    // Uses the fields, since the parameters have been moved from by now. The model is asked for at
    // the same imageSize that body() draws at, and copies of the row share it.
    imageHolder = VXGroupMemberImageModel::make(groupMemberImageCache, member, imageSize);
}

// A name "Ada" becomes "Ada (You)" for the user's own row. If filling the localized format fails,
// the plain name is shown instead.
std::string VXGroupMemberRow::title() const {
    if (shouldShowMeLabel && member.isCurrentUser) {
        auto filled = outside::formatLocalized(VXLocalizedString("%@ (You)"), {outside::Value(member.displayName)});
        if (filled.ok()) return std::move(filled).value();
    }
    return member.displayName;
}

// The order of the tests decides: an owner reads "Owner" even while pending, and a pending member
// reads "Invited" whatever the level. Only then does read-write give no subtitle, and everything
// left reads "View only".
std::optional<std::string> VXGroupMemberRow::subtitle() const {
    if (member.permissionLevel == Level::owner) return VXLocalizedString("Owner");
    if (member.inviteStatus == VXGroupMember::InviteState::pending) return VXLocalizedString("Invited");
    if (member.permissionLevel == Level::readWrite) return std::nullopt;
    return VXLocalizedString("View only", "View only (member row subtitle)");
}

Element VXGroupMemberRow::body(Context& cx) const {
    // Made once per row identity and kept with it; it holds nothing.
    auto model = cx.lazyState<std::shared_ptr<VXGroupMemberRowModel>>("model", [] { return std::make_shared<VXGroupMemberRowModel>(); }).get();
    observe(cx, model->objectWillChange);
    Element leading;
    // Only the owner's picture gives way to the unknown-sender symbol; other members of the same
    // invitation keep theirs. The symbol has the same frame as a picture, so the texts line up.
    if (isForInvitationFromUnknownSender && member.permissionLevel == Level::owner) {
        leading = Image(_HZAccountSharingGroupInvitationContent::unknownSenderCellImage().symbolName)
                      .frame(imageSize, imageSize)
                      .accessibilityIdentifier("UnknownSenderImage");
    } else {
        leading = Element(VXGroupMemberImage{imageHolder, imageSize, false});
    }
    std::vector<Element> texts{Text(title())};
    if (auto sub = subtitle()) texts.push_back(Text(*sub).foregroundStyle(Color::secondary()));
    std::vector<Element> row{std::move(leading), VStack({Group(std::move(texts))}, std::nullopt, HorizontalAlignment::leading), Spacer()};

    if (showsMenu) {
        auto optionsPressed = cx.state<bool>("optionsPressed", false);
        // Everything is captured by value, because the menu's buttons can run after this row value
        // is gone. The pressed state is captured as a handle to the context's state, so reads and
        // writes through it meet.
        auto menuFor = [member = member, canEdit = canEdit, removeMember = removeMember, updatePermission = updatePermission,
                        optionsPressed](const VXAddToContactsViewAnchor::PresentAddToContactsViewProxy& proxy) {
            std::vector<Element> entries{Text(member.handleForDisplay)};
            // A known contact gets the card entry, the current user included. Without a contact,
            // the current user gets neither entry.
            if (member.contact) {
                entries.push_back(Button(VXLocalizedString("Show Contact Card"), [id = member.contact->identifier] { openContactCard(id); })
                                      .accessibilityIdentifier("ShowContactCardButton"));
            } else if (!member.isCurrentUser) {
                entries.push_back(Button(VXLocalizedString("Add to Contacts…"), [proxy, handle = member.handle.rawValue] {
                                      proxy.presentAddToContactsView(handle);
                                  }).accessibilityIdentifier("AddToContactsButton"));
            }
            const bool isPhone = VXIsPhoneNumberHandle(member.handle.rawValue);
            // Copies the raw handle, not the display form that heads the menu.
            entries.push_back(Button(VXLocalizedString(isPhone ? "Copy Phone Number" : "Copy Email Address"), [handle = member.handle.rawValue] {
                                  hz_writeString(VXPasteboard::general().platformPasteboard(), handle, false);
                              }).accessibilityIdentifier("CopyHandleButton"));
            // The owner's row gets neither toggles nor removal, even for an editor.
            if (canEdit && member.permissionLevel != Level::owner) {
                if (lumora_browserDefaults()->boolForKey(KRTOngoingCredentialSharingReadOnlyPermissionKey)) {
                    const bool readOnly = member.permissionLevel == Level::readOnly;
                    // Makes a binding that serves only for its setter: the getter is a constant
                    // false, and the setter ignores the new value and reports the fixed level. The
                    // two toggles so act as a choice of one. Clicking "View only" when it is
                    // already on sets false, yet still reports readOnly instead of switching
                    // anything off.
                    auto choose = [updatePermission](Level level) {
                        return Binding<bool>([] { return false; }, [updatePermission, level](bool) {
                            if (updatePermission) updatePermission(level);
                        });
                    };
                    Binding<bool> canMakeChanges = choose(Level::readWrite), viewOnly = choose(Level::readOnly);
                    entries.push_back(Divider());
                    // The marks come from readOnly, taken from the member when the menu was built,
                    // so exactly one toggle is on. A click does not move the mark itself; that
                    // takes a row built with the member's new level.
                    entries.push_back(Toggle(Text(VXLocalizedString("Can make changes")),
                                             Binding<bool>([readOnly] { return !readOnly; }, [canMakeChanges](bool v) { canMakeChanges.set(v); }))
                                          .accessibilityIdentifier("CanMakeChangesToggle"));
                    entries.push_back(Toggle(Text(VXLocalizedString("View only")),
                                             Binding<bool>([readOnly] { return readOnly; }, [viewOnly](bool v) { viewOnly.set(v); }))
                                          .accessibilityIdentifier("ViewOnlyToggle"));
                }
                entries.push_back(Divider());
                // Calls the closure at once, with no question asked here. An empty std::function
                // would throw when called, hence the test.
                entries.push_back(Button(VXLocalizedString("Remove From Group"), [removeMember] {
                                      if (removeMember) removeMember();
                                  }).accessibilityIdentifier("RemoveFromGroupButton"));
            }
            // The options button: the symbol alone, drawn by the options style with its pressed state.
            Element menu = Menu(VXGroupMemberOptionsButtonStyle().makeBody(
                                    Label(VXLocalizedString("More…", "More (vorerodid group row)"), "ellipsis.circle").style("labelStyle", std::string("iconOnly")),
                                    optionsPressed.get()),
                                std::move(entries))
                               .buttonStyle("borderless")
                               .style("menuIndicator", std::string("hidden"))
                               .fixedSize(true, true)
                               .accessibilityIdentifier("GroupMemberMenu-" + member.handle.rawValue);
            // The state is written only when it differs, so repeated reports of the same pressing
            // state set nothing.
            return onPressingChanged(std::move(menu), [optionsPressed](bool isPressed) {
                if (optionsPressed.get() != isPressed) optionsPressed.set(isPressed);
            });
        };
        row.push_back(Element(VXAddToContactsViewAnchor{std::move(menuFor)}));
    }
    return HStack(std::move(row), std::nullopt, VerticalAlignment::center)
        .style("accessibilityElement", std::string("combine"))
        .padding(EdgeInsets{4, 0, 4, 0})
        .accessibilityIdentifier("GroupMemberRow-" + member.handle.rawValue);
}
