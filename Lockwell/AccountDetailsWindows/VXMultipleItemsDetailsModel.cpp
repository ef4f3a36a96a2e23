#include "Lockwell/AccountDetailsWindows/VXMultipleItemsDetailsModel.h"

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/WiFiAndCodes/VXWiFiDetailsModel.h"
#include "Outside/Dispatch/Queue.h"

namespace {

std::shared_ptr<VXItemStoreManager> itemStore() {
    return VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get();
}

// The Wi-Fi list shows networks only, the account lists accounts only, the full list both.
bool fits(const VXItem& item, VXItemDetailsContext context) {
    if (context == VXItemDetailsContext::accountsList) return true;
    if (context == VXItemDetailsContext::wifi) return item.wifi() != nullptr;
    return item.account() != nullptr;
}

}  // namespace

std::shared_ptr<VXAppAccountDetailsModel> VXMultipleItemsDetailsModel::State::account() const {
    auto* model = std::get_if<std::shared_ptr<VXAppAccountDetailsModel>>(&value);
    return model ? *model : nullptr;
}

std::shared_ptr<VXWiFiDetailsModel> VXMultipleItemsDetailsModel::State::wifi() const {
    auto* model = std::get_if<std::shared_ptr<VXWiFiDetailsModel>>(&value);
    return model ? *model : nullptr;
}

std::shared_ptr<VXMultipleItemsDetailsModel> VXMultipleItemsDetailsModel::make(std::set<VXItem::ID> itemIDs, VXItemDetailsContext context) {
    std::shared_ptr<VXMultipleItemsDetailsModel> model(new VXMultipleItemsDetailsModel(std::move(itemIDs), context));
    model->observeItems();
    return model;
}

void VXMultipleItemsDetailsModel::observeItems() {
    auto store = itemStore();
    if (!store) return;
    // The store's items are not replayed on subscription: the current ones are taken first.
    subscription_ = store->items.observe([weak = weak_from_this()](const auto&, const auto& now) {
        if (auto self = weak.lock()) self->updateState(now);
    });
    updateState(*store->items.snapshot());
}

void VXMultipleItemsDetailsModel::updateState(const std::vector<VXItem>& items) {
    std::vector<VXItem> selected;
    for (const auto& item : items)
        if (itemIDs_.contains(item.id()) && fits(item, context_)) selected.push_back(item);
    if (selected.empty()) {
        state_ = State{State::Empty{}};
    } else if (selected.size() > 1) {
        state_ = State{std::move(selected)};
    } else if (const auto* account = selected.front().account()) {
        state_ = State{VXAppAccountDetailsModel::make(*account)};
    } else {
        state_ = State{VXWiFiDetailsModel::make(*selected.front().wifi())};
    }
    stateChanged_.send();
}

void VXMultipleItemsDetailsModel::deleteItems(const std::vector<VXItem>& items, std::function<void()> completion) {
    outside::dispatch::Queue::main()->async([items, completion = std::move(completion)] {
        auto store = itemStore();
        if (!store) {
            if (completion) completion();
            return;
        }
        store->deleteItems(items, [completion] {
            if (completion) completion();
        });
    });
}
