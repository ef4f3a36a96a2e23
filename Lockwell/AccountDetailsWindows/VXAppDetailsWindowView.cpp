#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"

#include <algorithm>
#include <memory>

#include "Lockwell/AccountDetailViews/VXAccountDetailsEnvironment.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsModel.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsView.h"
#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowModel.h"
#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowView.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiDetailWindowID.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SharedComponents/VXEmptyStateDetailView.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Outside/Base/Coding.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

// Window values come from other windows and from restored state: keep what is read small.
constexpr std::size_t maximumValueSize = 4096;

std::shared_ptr<VXAccountStore> accountStore() {
    return VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
}

std::optional<VXAccount> accountWithID(const std::string& id) {
    const auto store = accountStore();
    return store ? store->account(id, true) : std::nullopt;
}

std::optional<VXWiFiNetwork> networkWithID(const VXWiFiNetwork::ID& id) {
    const auto store = VXWiFiNetworksStore::current();
    if (!store) return std::nullopt;
    const auto networks = store->savedNetworks.get();
    const auto found = std::find_if(networks.begin(), networks.end(), [&](const VXWiFiNetwork& n) { return n.id == id; });
    return found == networks.end() ? std::nullopt : std::optional(*found);
}

Element detailStyle(Element content) {
    return content.environment(VXAccountDetailsPresentationStyleEnvironmentKey, VXAccountDetailsPresentationStyle::detail);
}

}  // namespace

std::string VXAppDetailsWindowView::windowValue(const VXItem::ID& id) {
    auto coded = outside::json::encode(id.encoded());
    return coded.ok() ? std::move(coded).value() : std::string();
}

std::optional<VXItem::ID> VXAppDetailsWindowView::itemID(std::string_view value) {
    if (value.empty() || value.size() > maximumValueSize) return std::nullopt;
    auto decoded = outside::json::decode(value);
    if (!decoded.ok()) return std::nullopt;
    auto id = VXItem::ID::decode(decoded.value());
    return id.ok() ? std::optional(std::move(id).value()) : std::nullopt;
}

std::optional<VXWiFiNetwork::ID> VXAppDetailsWindowView::wifiWindowNetworkID(std::string_view value) {
    if (value.empty() || value.size() > maximumValueSize) return std::nullopt;
    auto decoded = outside::json::decode(value);
    if (!decoded.ok()) return std::nullopt;
    auto id = VXWiFiDetailWindowID::decode(decoded.value());
    return id.ok() ? std::optional(std::move(id).value().id) : std::nullopt;
}

std::string VXAppDetailsWindowView::title(std::string_view value) {
    if (const auto networkID = wifiWindowNetworkID(value))
        if (auto network = networkWithID(*networkID)) return network->ssid;
    const auto id = itemID(value);
    if (!id) return {};
    if (const auto* accountID = id->accountID())
        if (auto account = accountWithID(*accountID)) return account->title();
    if (const auto* networkID = id->wifiNetworkID())
        if (auto network = networkWithID(*networkID)) return network->ssid;
    return {};
}

Element VXAppDetailsWindowView::body(Context& cx) const {
    // An item window is never smaller than this, whatever it shows.
    Frame least;
    least.minWidth = minimumWidth;
    least.minHeight = minimumHeight;
    // The one observer of sends to nearby devices for the details this window shows.
    auto driftpassTransfersObserver = cx.lazyState<std::shared_ptr<VXDriftpassTransfersObserver>>(
                                          "driftpassTransfersObserver", [] { return std::make_shared<VXDriftpassTransfersObserver>(); })
                                          .get();
    return content(cx).frame(least).environment(VXDriftpassTransfersObserverEnvironmentKey, driftpassTransfersObserver);
}

Element VXAppDetailsWindowView::content(Context& cx) const {
    const auto id = itemID(value);
    if (const std::string* accountID = id ? id->accountID() : nullptr) {
        // Follow the store, so an account deleted for good empties the window.
        if (const auto store = accountStore()) {
            observeSnapshot(cx, store->accounts);
            observeSnapshot(cx, store->recentlyDeletedAccounts);
        }
        auto model = cx.state<std::shared_ptr<VXAppAccountDetailsModel>>("detailsModel");
        if (auto account = accountWithID(*accountID)) {
            if (!model.get()) model.set(VXAppAccountDetailsModel::make(*account));
            return detailStyle(Element(VXAppAccountDetailsView{model.get()})).navigationTitle(account->title());
        }
        return Element(VXEmptyStateDetailView(VXEmptyStateDetailView::Source::all(), false));
    }
    if (const VXWiFiNetwork::ID* networkID = id ? id->wifiNetworkID() : nullptr) {
        auto model = cx.lazyState<std::shared_ptr<VXWiFiDetailsWindowModel>>(
            "wifiWindowModel", [&] { return VXWiFiDetailsWindowModel::make(Binding<std::optional<VXWiFiNetwork::ID>>::constant(*networkID)); });
        return Element(VXWiFiDetailsWindowView{model.get()});
    }
    return Element(VXEmptyStateDetailView(VXEmptyStateDetailView::Source::all(), false));
}
