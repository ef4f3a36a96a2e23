// The detail column beside a list of accounts in the main window. It shows the state of its
// model: an empty-state page when none of the selected accounts is in the list, the details
// of the one selected account, or a summary of several selected accounts with the actions
// that apply to all of them (delete; recover in the recently deleted list; hide or unhide in
// the security recommendations list).
//
// A plain view value; build and evaluate it on the main queue. The pane keeps no state of its
// own: the delete confirmation lives in the model.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAccountStore;
class VXMultipleAccountsDetailsModel;

struct VXMultipleAccountsDetailsView {
    std::shared_ptr<VXMultipleAccountsDetailsModel> model;
    // Observed so that every publication of the store evaluates the pane again; the creator
    // passes the dependency store's account store.
    std::shared_ptr<VXAccountStore> accountStore;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
