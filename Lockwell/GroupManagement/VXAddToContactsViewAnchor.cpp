/*
 * Takes a handle from the proxy's presentAddToContactsView, through the current action source, to
 * an opened contact card, a popover, or a log line with an alert sound. The two ends meet in the
 * anchoring view's contactOffer: the built-in action sets it, AnchoringView observes it and shows
 * the popover, and closing the popover clears it. The closures made here capture the view weakly,
 * so a leftover popover or action does not keep it alive.
 */
#include "Lockwell/GroupManagement/VXAddToContactsViewAnchor.h"

#include "Lockwell/GroupManagement/VXGroupMemberRow.h"
#include "Lockwell/ImportExport/VXOpenContactCard.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/UUID.h"
#include "Outside/Contacts/Contact.h"
#include "Outside/Contacts/ContactStore.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/UI/AlertSound.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using ContactOffer = VXAddToContactsAnchoringView::ContactOffer;

// The identifier is random and fixed at construction, so two anchors on screen at once have
// different accessibility identifiers.
VXAddToContactsAnchoringView::VXAddToContactsAnchoringView() : identifier_(outside::UUID::random().uuidString()) {}

namespace {

void failToAddContact() {
    KRTLog::vorerodid().error("VXAddToContactsViewAnchor: Failed to display the popover for updating a contact.");
    AlertSound::system().play();
}

// The popover's own failure (the desktop's create-contact action writes the contacts file):
// told apart from a popover that could not be shown.
void failToSaveContact() {
    KRTLog::vorerodid().error("VXAddToContactsViewAnchor: Failed to save the new contact to the contacts file.");
    AlertSound::system().play();
}

// Reads the whole list, appends one contact and saves the whole list back. With isPhoneNumber
// true, a handle such as 555-0100 goes into phoneNumbers and emailAddresses stays empty; with
// false it is the other way round.
void addContactWithHandle(const std::string& handle, bool isPhoneNumber) {
    const auto store = outside::contacts::ContactStore::defaultStore();
    // A file that does not parse is never replaced.
    auto list = store->contactList();
    if (!list) return failToSaveContact();
    outside::contacts::Contact contact;
    contact.identifier = outside::UUID::random().uuidString();
    (isPhoneNumber ? contact.phoneNumbers : contact.emailAddresses).push_back(handle);
    list->contacts.push_back(contact);
    if (!store->save(*list)) return failToSaveContact();
    // Must come after the save: the card is opened by identifier alone, so the contact has to be
    // stored first.
    openContactCard(contact.identifier, true);
}

// The popover of the desktop's create-contact action: the handle and the two choices. Only
// "Create Contact" writes the contacts file.
Element contactOfferPopover(const std::shared_ptr<VXAddToContactsAnchoringView>& view, const ContactOffer& offer) {
    std::weak_ptr<VXAddToContactsAnchoringView> weak = view;
    auto close = [weak] {
        if (auto shown = weak.lock()) shown->contactOffer.set(std::nullopt);
    };
    return VStack({Text(VXLocalizedString("Add to Contacts")).font(Font{Font::Style::headline}),
                   Text(offer.handle).accessibilityIdentifier("AddToContactsHandle"),
                   HStack({Spacer(),
                           Button(VXLocalizedString("Cancel"), close, ButtonRole::cancel)
                               .keyboardShortcut(KeyboardShortcut::cancelAction())
                               .accessibilityIdentifier("AddToContactsCancelButton"),
                           Button(VXLocalizedString("Create Contact"),
                                  [close, offer] {
                                      // Clearing the offer first takes the popover down whether or
                                      // not the save works. The handle survives because this
                                      // closure holds its own copy of the offer.
                                      close();
                                      addContactWithHandle(offer.handle, offer.isPhoneNumber);
                                  })
                               .keyboardShortcut(KeyboardShortcut::defaultAction())
                               .accessibilityIdentifier("AddToContactsCreateButton")})},
                  8, HorizontalAlignment::leading)
        .padding(12)
        .accessibilityIdentifier("AddToContactsPopover");
}

// Shows the view it was made with, never a new one, and changes nothing on an update; the
// create-contact popover points at it while the view holds an offer.
struct AnchoringView {
    std::shared_ptr<VXAddToContactsAnchoringView> view;
    Element body(Context& cx) const {
        Element shown = Spacer().accessibilityIdentifier("AddToContactsAnchor:" + (view ? view->identifier() : std::string()));
        if (!view) return shown;
        const auto offer = observe(cx, view->contactOffer);
        std::weak_ptr<VXAddToContactsAnchoringView> weak = view;
        Binding<bool> isPresented([offer] { return offer.has_value(); },
                                  [weak](bool presented) {
                                      // Only a dismissal is acted on: a presented value of true
                                      // carries no handle, so it could not make an offer.
                                      if (auto anchoring = weak.lock(); anchoring && !presented) anchoring->contactOffer.set(std::nullopt);
                                  });
        return shown.popover(isPresented, [weak, offer]() -> Element {
            auto anchoring = weak.lock();
            if (!anchoring || !offer) return EmptyView();
            return contactOfferPopover(anchoring, *offer);
        });
    }
};

}  // namespace

// Returned by reference so that a host can assign its own source, which then serves every anchor,
// since the static is shared. The default is built once, on the first call.
VXAddToContactsViewAnchor::ActionItemsSource& VXAddToContactsViewAnchor::actionItemsSource() {
    // This desktop has no data-detector actions service, and without one "Add to Contacts…"
    // would only ever fail; the contacts the sharing pieces read are the contacts file, so the
    // create-contact action is built over that file.
    static ActionItemsSource source = contactsFileActionItems();
    return source;
}

VXAddToContactsViewAnchor::ActionItemsSource VXAddToContactsViewAnchor::contactsFileActionItems() {
    return [](const std::string& handle, bool isPhoneNumber, const std::shared_ptr<VXAddToContactsAnchoringView>& anchoringView) {
        std::weak_ptr<VXAddToContactsAnchoringView> weak = anchoringView;
        return std::vector<DataDetectorItem>{{true, [handle, isPhoneNumber, weak] {
                                                  const auto store = outside::contacts::ContactStore::defaultStore();
                                                  // Both levels must hold a value for the card to
                                                  // open; if either is empty, control goes on to the
                                                  // offer. The lookup runs when the action is
                                                  // performed, not when the items are made.
                                                  if (auto known = store->firstContactMatchingHandle(handle); known && *known)
                                                      return openContactCard((*known)->identifier, true);
                                                  auto anchoring = weak.lock();
                                                  if (!anchoring) return failToAddContact();
                                                  anchoring->contactOffer.set(ContactOffer{handle, isPhoneNumber});
                                              }}};
    };
}

void VXAddToContactsViewAnchor::PresentAddToContactsViewProxy::presentAddToContactsView(const std::string& handle) const {
    std::vector<DataDetectorItem> items;
    // An unset source leaves items empty, so the loop does nothing and the call ends in
    // failToAddContact.
    if (const auto& source = actionItemsSource()) items = source(handle, VXIsPhoneNumberHandle(handle), anchoringView);
    for (const auto& item : items) {
        if (!item.isCreateContactAction) continue;
        if (item.perform) {
            item.perform();
            return;
        }
        // The first create-contact item settles the outcome: with a null perform the search stops
        // here and fails, and later items are not tried.
        break;
    }
    failToAddContact();
}

Element VXAddToContactsViewAnchor::body(Context& cx) const {
    using Proxy = PresentAddToContactsViewProxy;
    // Kept in state under its key, so a later evaluation gets the same proxy. A new one each time
    // would drop a pending offer and separate the view shown from the one handed out earlier.
    const Proxy proxy = cx.lazyState<Proxy>("presentAddToContactsViewProxy", [this] {
                            return presentAddToContactsViewProxy ? presentAddToContactsViewProxy()
                                                                 : Proxy{std::make_shared<VXAddToContactsAnchoringView>()};
                        }).get();
    Element shown = content ? content(proxy) : EmptyView();
    // Content and background get the same proxy, so an offer set through the one shows at the
    // other.
    return shown.background(Element(AnchoringView{proxy.anchoringView}));
}
