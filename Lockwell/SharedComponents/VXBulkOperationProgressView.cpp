/*
 * Draws a bar from the number of processed accounts against the operation's total, taking its
 * wording from VXBulkOperationProgress. Observing the processed accounts is what moves the bar and
 * its text.
 */
#include "Lockwell/SharedComponents/VXBulkOperationProgressView.h"

#include <algorithm>

#include "Outside/UI/Observe.h"

using namespace outside::ui;

std::string VXBulkOperationProgressView::title(VXBulkOperationProgress::Operation operation) {
    return VXBulkOperationProgress::title(operation);
}

std::string VXBulkOperationProgressView::progressText(std::size_t processed, std::size_t total) {
    return VXBulkOperationProgress::progressText(processed, total);
}

Element VXBulkOperationProgressView::body(Context& cx) const {
    const std::size_t processed = observe(cx, operation->accountsProcessed).size();
    const std::size_t total = operation->accounts().size();
    // An empty operation shows a full bar rather than dividing by zero.
    const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(processed) / static_cast<double>(total));
    // The bar counts finished accounts and the text the one under way: with 3 of 10 processed, the
    // bar stands at 0.3 beside "4 of 10".
    return ProgressView(fraction, Text(title(operation->operation())), Text(progressText(processed, total)))
        .accessibilityIdentifier("BulkOperationProgress")
        .padding()
        .style("interactiveDismissDisabled", true);
}
