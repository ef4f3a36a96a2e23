// The content of the sheet shown while the account store deletes, moves or recovers many
// accounts: a determinate bar with the operation's name ("Deleting…") and which account of
// how many is being processed ("4 of 10"). It has no button: only the store's withdrawal of
// the operation closes the sheet. It follows the operation's processed accounts.
//
// A view value; build and evaluate it on the main queue.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "Lockwell/Model/VXBulkOperationProgress.h"
#include "Outside/UI/UI.h"

struct VXBulkOperationProgressView {
    std::shared_ptr<VXBulkOperationProgress> operation;

    // "Deleting…", "Moving…" or "Recovering…", localised.
    static std::string title(VXBulkOperationProgress::Operation operation);
    // "<n> of <total>" where n is the account being processed: one past those processed while
    // some remain, the total once all are (never beyond it).
    static std::string progressText(std::size_t processed, std::size_t total);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXBulkOperationProgressView&, const VXBulkOperationProgressView&) = default;
};
