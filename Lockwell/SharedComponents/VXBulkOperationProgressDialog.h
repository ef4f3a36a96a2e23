// Puts the bulk operation sheet over `content`: up while the account store publishes an
// operation in progress (it does so for four or more accounts), with the operation's progress,
// and gone when the store withdraws it. Another operation replaces the sheet's content. The
// user cannot close it.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <memory>

#include "Outside/UI/UI.h"

class VXAccountStore;

struct VXBulkOperationProgressDialog {
    std::shared_ptr<VXAccountStore> accountStore;
    outside::ui::Element content;

    outside::ui::Element body(outside::ui::Context& cx) const;
};
