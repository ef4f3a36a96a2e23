#include "Lockwell/SharedComponents/VXBulkOperationProgressView.h"

#include <algorithm>

#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

std::string VXBulkOperationProgressView::title(VXBulkOperationProgress::Operation operation) {
    switch (operation) {
    case VXBulkOperationProgress::Operation::delete_:
        return VXLocalizedString("Deleting…");
    case VXBulkOperationProgress::Operation::move:
        return VXLocalizedString("Moving…");
    case VXBulkOperationProgress::Operation::recoverFromRecentlyDeleted:
        return VXLocalizedString("Recovering…");
    }
    return {};
}

std::string VXBulkOperationProgressView::progressText(std::size_t processed, std::size_t total) {
    const auto current = static_cast<std::uint64_t>(processed < total ? processed + 1 : total);
    const std::initializer_list<outside::Value> numbers{outside::Value(current), outside::Value(static_cast<std::uint64_t>(total))};
    auto filled = outside::formatLocalized(VXLocalizedString("%lu of %lu"), numbers);
    // A translation that does not fit the numbers shows the English form rather than nothing.
    if (!filled.ok()) filled = outside::formatLocalized("%lu of %lu", numbers);
    return filled.ok() ? std::move(filled).value() : std::string();
}

Element VXBulkOperationProgressView::body(Context& cx) const {
    const std::size_t processed = observe(cx, operation->accountsProcessed).size();
    const std::size_t total = operation->accounts().size();
    // An empty operation shows a full bar rather than dividing by zero.
    const double fraction = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(processed) / static_cast<double>(total));
    // The current value stands under the bar, as the platform's progress views show it.
    return VStack({ProgressView(fraction, Text(title(operation->operation()))).accessibilityIdentifier("BulkOperationProgress"),
                   Text(progressText(processed, total)).foregroundStyle(Color::secondary())},
                  std::nullopt, HorizontalAlignment::leading)
        .padding()
        .style("interactiveDismissDisabled", true);
}
