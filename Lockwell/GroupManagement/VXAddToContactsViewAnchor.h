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
#include <string>
#include <vector>

#include "Outside/UI/UI.h"

// The view behind the content that the popover points at; one per anchor identity.
class VXAddToContactsAnchoringView {
public:
    VXAddToContactsAnchoringView();
    const std::string& identifier() const { return identifier_; }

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
    // e-mail address); unset: no service, and no action can be shown. A host with the
    // platform's service sets it; until then it is contactsFileActionItems().
    using ActionItemsSource = std::function<std::vector<DataDetectorItem>(const std::string& handle, bool isPhoneNumber)>;
    static ActionItemsSource& actionItemsSource();
    // The desktop's own create-contact action, over the user's contacts file: it adds a contact
    // holding the handle (as a phone number or an e-mail address) and opens its card for
    // editing, where the person names it; a contact that already holds the handle is opened
    // as it is. A contacts file that cannot be read or written is left as it is, with the
    // failure's log line and the alert sound.
    static ActionItemsSource contactsFileActionItems();
    // Played when no action could be shown (the desktop's alert sound).
    static std::function<void()>& alertSound();

    struct PresentAddToContactsViewProxy {
        std::shared_ptr<VXAddToContactsAnchoringView> anchoringView;
        // Shows the create-contact offer for `handle` at the anchor, or logs and sounds the alert.
        void presentAddToContactsView(const std::string& handle) const;
        friend bool operator==(const PresentAddToContactsViewProxy&, const PresentAddToContactsViewProxy&) = default;
    };

    std::function<outside::ui::Element(const PresentAddToContactsViewProxy&)> content;
    // The proxy the anchor starts with; null: one holding a new, empty view.
    std::function<PresentAddToContactsViewProxy()> presentAddToContactsViewProxy = nullptr;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
