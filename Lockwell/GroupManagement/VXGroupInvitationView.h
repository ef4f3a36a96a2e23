// One pending invitation in the invitations list: who sends it (the group's owner, or an
// unknown sender when the owner is not among the user's contacts), a sentence describing it,
// and two buttons. A known sender shows the owner's picture through `imageHolder` (made by the
// creator on the shared member image cache); an unknown one, the library's symbol. "View" opens the invitation's details (VXGroupInvitationDetails) in a
// sheet; "Decline" asks for confirmation, then declines through the invitation's model. While
// an answer runs both buttons are disabled behind a progress indicator; a failed decline shows
// an alert whose title tells an unavailable network from any other failure (a failed accept
// is shown by the details sheet). A group without an owner draws nothing.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Lockwell/Model/VXSharingGroup.h"
#include "Outside/Base/Error.h"
#include "Outside/UI/UI.h"

class VXGroupInvitationModel;
class VXGroupMemberImageCache;
class VXGroupMemberImageModel;

struct VXGroupInvitationView {
    VXSharingGroup group;
    outside::ui::Binding<bool> detailsPresented;
    std::shared_ptr<VXGroupMemberImageModel> imageHolder;
    double imageSize = 30;
    std::shared_ptr<VXGroupMemberImageCache> groupMemberImageCache;
    std::shared_ptr<VXGroupInvitationModel> model;

    // "Could not decline invitation. The internet connection appears to be offline." when the
    // error (or one it wraps) says the network is unavailable, else "… Please try again later.".
    static std::string failedToDeclineTitle(const std::optional<outside::Error>& error);
    static std::string failedToAcceptTitle(const std::optional<outside::Error>& error);
    // The decline confirmation's title: naming the group for a known sender only.
    static std::string declineConfirmationTitle(const std::string& groupName, bool fromKnownSender);

    outside::ui::Element body(outside::ui::Context& cx) const;
};
