// Gives a piece of the interface an object a popover can point at: the popover that offers to
// add a group member to the user's contacts. The anchor places its anchoring view behind its
// content, covering exactly the content's frame, and keeps the same view for the anchor's
// whole life however often the content is evaluated again. The content receives the proxy
// that holds the view, to hand it (with the member's handle) to the add-to-contacts
// presentation.
//
// View values; main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Outside/Dispatch/Observable.h"
#include "Outside/UI/UI.h"

// The view behind the content that the popover points at; one per anchor identity.
class VXAddToContactsAnchoringView {
public:
    // A new contact the popover offers to make: one holding the handle, as a phone number or
    // an e-mail address.
    struct ContactOffer {
        std::string handle;
        bool isPhoneNumber = false;
        friend bool operator==(const ContactOffer&, const ContactOffer&) = default;
    };

    VXAddToContactsAnchoringView();
    const std::string& identifier() const { return identifier_; }

    // The offer the popover at this view shows while it is set; closing the popover, by
    // either of its buttons or as the user dismisses it, clears it.
    outside::Observable<std::optional<ContactOffer>> contactOffer;

private:
    std::string identifier_;
};

struct VXAddToContactsViewAnchor {
    // One data-detector action offered for a handle.
    struct DataDetectorItem {
        bool isCreateContactAction = false;
        std::function<void()> perform;  // null: no target that takes the action
    };
    // The actions the data-detector service offers for a handle of a kind (phone number or
    // e-mail address), in the context of the anchoring view they are shown at; unset: no
    // service, and no action can be shown. A host with the platform's service sets it; until
    // then it is contactsFileActionItems().
    using ActionItemsSource = std::function<std::vector<DataDetectorItem>(
        const std::string& handle, bool isPhoneNumber, const std::shared_ptr<VXAddToContactsAnchoringView>& anchoringView)>;
    static ActionItemsSource& actionItemsSource();
    // The desktop's own create-contact action, over the user's contacts file: it shows a
    // popover at the anchoring view offering a new contact with the handle, and only when the
    // person chooses "Create Contact" adds that contact and opens its card for editing, where
    // the person names it; "Cancel" writes nothing. A contact that already holds the handle is
    // opened as it is, with no popover. A contacts file that cannot be read or written is left
    // as it is, with the failure's log line and the desktop's alert sound.
    static ActionItemsSource contactsFileActionItems();

    struct PresentAddToContactsViewProxy {
        std::shared_ptr<VXAddToContactsAnchoringView> anchoringView;
        // Shows the create-contact offer for `handle` at the anchor, or logs and plays the
        // desktop's alert sound.
        void presentAddToContactsView(const std::string& handle) const;
        friend bool operator==(const PresentAddToContactsViewProxy&, const PresentAddToContactsViewProxy&) = default;
    };

    std::function<outside::ui::Element(const PresentAddToContactsViewProxy&)> content;
    // The proxy the anchor starts with; null: one holding a new, empty view.
    std::function<PresentAddToContactsViewProxy()> presentAddToContactsViewProxy = nullptr;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
