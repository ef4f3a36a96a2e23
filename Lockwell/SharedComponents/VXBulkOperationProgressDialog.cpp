/*
 * Presents a sheet over the content while the store holds an operation, and evaluates again when
 * that operation changes. Without a store the content is returned bare.
 */
#include "Lockwell/SharedComponents/VXBulkOperationProgressDialog.h"

#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/SharedComponents/VXBulkOperationProgressView.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXBulkOperationProgressDialog::body(Context& cx) const {
    if (!accountStore) return content;
    auto store = accountStore;
    const auto operation = observe(cx, store->inProgressBulkOperation);
    // Only the store closes the sheet: a dismissal from elsewhere leaves the operation shown.
    Binding<bool> isPresented([store] { return store->inProgressBulkOperation.get() != nullptr; }, [](bool) {});
    return content.sheet(isPresented, [operation]() -> Element {
        // The binding reads the store afresh, but this builder holds the operation captured at
        // evaluation, which may be null.
        if (!operation) return Element();
        return Element(VXBulkOperationProgressView{operation}).id(operation->id());
    });
}
