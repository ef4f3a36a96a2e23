// The sheet listing one account's history: "Shared History" (the history shared with the
// account's group) and "History" (the person's own), each entry a history row
// (VXAccountHistoryItemView) known by the entry's identifier; a password is shown only when its
// row is expanded. The account's original contributor may clear the history after a
// confirmation; "Done" closes the sheet. The lists are the history model's, read at each
// evaluation.
//
// A view value; main queue. The entries hold passwords: they are shown only as the history
// rows show them, never in a label or a tooltip.
#pragma once

#include <functional>
#include <memory>

#include "Lockwell/CombinedAccountDetails/VXAccountHistoryModel.h"
#include "Outside/UI/UI.h"

struct VXAccountHistoryView {
    std::shared_ptr<VXAccountHistoryModel> model;
    std::function<void()> dismiss;

    // The confirmation's message: a group's history is cleared for every member.
    static std::string clearConfirmationMessage(const VXAccount& account);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAccountHistoryView& a, const VXAccountHistoryView& b) { return a.model == b.model; }
};
