// The sidebar row "Group Invitations": an inbox symbol and, as its badge, the number of
// pending invitations (0 included). In the sidebar's source list the symbol is plain (filled
// under the Vitrelle design); in a navigation list it is the filled symbol on an orange
// chiclet. Selecting it is the sidebar's business.
//
// A view value; main queue. Every publication of the store's invitations re-evaluates it.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXGroupsStore;

struct VXGroupInvitationsRow {
    std::shared_ptr<VXGroupsStore> groupsStore;

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXGroupInvitationsRow&, const VXGroupInvitationsRow&) = default;
};
