// The content column "Group Invitations": one section per pending invitation of its model
// (drawn by VXGroupInvitationView), or "No Invitations". It decides which invitation's details
// are open and serves one-shot requests to open an invitation, from its model and from the
// app-wide state (in that order, so the app-wide one wins); a request for an invitation not
// listed yet waits for the invitations change that brings it. Outside the app window it
// closes itself when the invitations change to none.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXGroupInvitationsListModel;

struct VXGroupInvitationsList {
    std::shared_ptr<VXGroupInvitationsListModel> model;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXGroupInvitationsList&, const VXGroupInvitationsList&) = default;
};
