// The details of an account that exists only as a sign-in service account: the app's icon and
// name, the vendor account that owns the sign-in, the address the app received, the account's
// group and contributor, when it was made, then its credential security. It offers to stop
// using the sign-in ("Delete") or, for an account another member put in a group, to leave it
// ("Remove from Group"), each after the delete confirmation.
//
// The presentation style of the environment chooses the toolbar: in a sheet the destructive
// button and "Done" (which closes the sheet) stand there; in the detail column a progress
// indicator (while an account operation runs), then "Edit", or "Done" (also Escape) while
// editing. Editing only rearranges: it shows the group read-only, offers the relay address's
// settings and puts the destructive button at the bottom; nothing is edited in place.
//
// The delete removes the sign-in from the store (credential type 4); the store revokes it at
// the service or leaves the group, as the account is. The model is published as the scene's
// focused object, so that a move into a group can show its progress here; the model of the
// first value shown at a place is kept there (hosts give another account another identity).
//
// A plain view value; main queue.
#pragma once

#include <memory>
#include <string>

#include "Lockwell/AccountDetailsWindows/VXSignInWithZanticAccountDetailsModel.h"
#include "Lockwell/Model/VXAccount.h"
#include "Outside/UI/UI.h"

class VXAccountStore;
class VXGroupsStore;

struct VXSignInWithZanticAccountDetailsView {
    std::shared_ptr<VXSignInWithZanticAccountDetailsModel> model;
    std::shared_ptr<VXAccountStore> accountStore;
    std::shared_ptr<VXGroupsStore> groupsStore;
    VXAccount account;
    std::string localizedAppName;

    // A new model, not performing an operation; the stores of the current dependency store;
    // the app's name of the account's sign-in service value (empty without one).
    explicit VXSignInWithZanticAccountDetailsView(VXAccount account);

    outside::ui::Element body(outside::ui::Context& cx) const;
    bool operator==(const VXSignInWithZanticAccountDetailsView& other) const {
        return model == other.model && account == other.account;
    }

    // Whether a creation date earns the "Created" row: from 1 January 2000, 00:00, local time.
    static bool showsCreatedRow(outside::Date creationDate);
};
