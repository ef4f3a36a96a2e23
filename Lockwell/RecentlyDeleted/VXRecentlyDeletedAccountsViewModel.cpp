#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedAccountsViewModel.h"

std::shared_ptr<VXRecentlyDeletedAccountsViewModel> VXRecentlyDeletedAccountsViewModel::make(VXRecentlyDeletedAccountsSource source) {
    std::shared_ptr<VXRecentlyDeletedAccountsViewModel> model(new VXRecentlyDeletedAccountsViewModel(std::move(source)));
    model->selectedAccountIDs.observe(model->weak_from_this(), [](VXRecentlyDeletedAccountsViewModel& self, const auto&, const auto& now) {
        auto handler = self.selectionUpdated;
        handler(now);
    });
    return model;
}
