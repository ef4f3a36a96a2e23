#include "Lockwell/RecentlyDeleted/VXAppRecentlyDeletedRecoverMultipleAccountsButton.h"

#include "Lockwell/AccountStore/VXAccountStore.h"
#include "Lockwell/AppInfrastructure/VXDependency.h"
#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"
#include "Outside/Log/Log.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

Element VXAppRecentlyDeletedRecoverMultipleAccountsButton::body(Context& cx) const {
    if (!model) return EmptyView();
    auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
    const auto ids = observe(cx, model->selectedAccountIDs);
    std::vector<VXAccount> selected;
    if (store) {
        for (const auto& a : observe(cx, store->recentlyDeletedAccounts))
            if (ids.contains(a.id())) selected.push_back(a);
    }
    const bool isEmpty = selected.empty();
    return Button(KRTLookUpLocalizedString("Recover", "Recover (Selected Vorerodid)"),
                  [store, selected = std::move(selected)] {
                      if (!store || selected.empty()) return;
                      store->recover(selected, [](const std::optional<std::vector<VXAccount>>& failed) {
                          if (failed && !failed->empty()) {
                              static const outside::log::Handle log("com.zantic.Lockwell", "RecentlyDeleted");
                              log.error("Failed to recover {} accounts", {outside::log::Pub(failed->size())});
                          }
                      });
                  })
        .disabled(isEmpty)
        .accessibilityIdentifier("RecoverButton");
}
