#include "Lockwell/SharedComponents/VXBulkOperationProgressView.h"

#include <algorithm>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

std::string VXBulkOperationProgressView::title(VXBulkOperationProgress::Operation operation) {
    return VXBulkOperationProgress::title(operation);
}

std::string VXBulkOperationProgressView::progressText(std::size_t processed, std::size_t total) {
    return VXBulkOperationProgress::progressText(processed, total);
}

Element VXBulkOperationProgressView::body(Context& cx) const {
    std::size_t processed = observe(cx, operation->accountsProcessed).size();
    std::size_t total = operation->accounts().size();
    const bool cancelled = observe(cx, operation->isCancelled);
    const bool complete = observe(cx, operation->isComplete);
    if (cancelled) {
        // Taking the moved accounts back: the bar follows those taken back.
        processed = observe(cx, operation->accountsMovedBack).size() + observe(cx, operation->accountsNotMovedBack).size();
        total = observe(cx, operation->accountsToMoveBack);
    }
    std::vector<Element> rows;
    rows.push_back(ProgressView(total == 0 ? 1.0 : std::min(1.0, static_cast<double>(processed) / static_cast<double>(total)),
                                Text(operation->title()))
                       .accessibilityIdentifier("BulkOperationProgress"));
    rows.push_back(Text(progressText(processed, total)).foregroundStyle(Color::secondary()));
    if (operation->canCancel() && !cancelled && !complete) {
        auto run = operation;
        rows.push_back(Button(VXLocalizedString("Cancel"), [run] { run->cancel(); }, ButtonRole::cancel)
                           .accessibilityIdentifier("BulkOperationCancel"));
    }
    return VStack(std::move(rows), std::nullopt, HorizontalAlignment::leading).padding().style("interactiveDismissDisabled", true);
}
