#include "Lockwell/SharedComponents/VXBulkOperationProgressDialog.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Lockwell/SharedComponents/VXBulkOperationProgressView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// The sheet's content: the operation's progress, and once a cancelled move has ended, what it
// did with the button that withdraws it from the store.
struct BulkOperationSheet {
    std::shared_ptr<VXAccountStore> store;
    std::shared_ptr<VXBulkOperationProgress> operation;

    Element body(Context& cx) const {
        const bool ended = observe(cx, operation->isComplete) && observe(cx, operation->isCancelled);
        if (!ended) return Element(VXBulkOperationProgressView{operation});
        auto owner = store;
        auto run = operation;
        return VStack({Text(operation->cancellationOutcomeText()).accessibilityIdentifier("BulkOperationOutcome"),
                       Button(VXLocalizedString("OK"),
                              [owner, run] {
                                  if (owner->inProgressBulkOperation.get() == run) owner->inProgressBulkOperation.set(nullptr);
                              })
                           .keyboardShortcut(KeyboardShortcut::defaultAction())
                           .accessibilityIdentifier("BulkOperationDone")},
                      std::nullopt, HorizontalAlignment::leading)
            .padding()
            .style("interactiveDismissDisabled", true);
    }
    friend bool operator==(const BulkOperationSheet&, const BulkOperationSheet&) = default;
};

}  // namespace

Element VXBulkOperationProgressDialog::body(Context& cx) const {
    if (!accountStore) return content;
    auto store = accountStore;
    const auto operation = observe(cx, store->inProgressBulkOperation);
    // Only the store closes the sheet: a dismissal from elsewhere leaves the operation shown.
    Binding<bool> isPresented([store] { return store->inProgressBulkOperation.get() != nullptr; }, [](bool) {});
    return content.sheet(isPresented, [store, operation]() -> Element {
        if (!operation) return Element();
        return Element(BulkOperationSheet{store, operation}).id(operation->id());
    });
}
