#include "Lockwell/AccountDetailsWindows/VXAppDetailsWindowView.h"

#include <algorithm>
#include <memory>

#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsWindowModel.h"
#include "Lockwell/AccountDetailsWindows/VXAppAccountDetailsWindowView.h"
#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowModel.h"
#include "Lockwell/AccountDetailsWindows/VXWiFiDetailsWindowView.h"
#include "Lockwell/GroupSharing/VXDriftpassTransfersObserver.h"
#include "Lockwell/Lock/VXLockableView.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXWiFiDetailWindowID.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SharedComponents/VXAccountsNavigationStyle.h"
#include "Lockwell/Sidebar/VXEmptyStateDetailView.h"
#include "Outside/Base/Coding.h"
#include "Outside/UI/Observe.h"
#include "Outside/UI/WindowValue.h"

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

VXAppDetailsWindowView::VXAppDetailsWindowView(Detail model)
    : model(std::make_shared<VXAppDetailsWindowViewModel>(VXAppDetailsWindowViewModel{std::move(model)})) {}

bool operator==(const VXAppDetailsWindowView& a, const VXAppDetailsWindowView& b) {
    if (a.model == b.model) return true;
    return a.model && b.model && a.model->contentModel == b.model->contentModel;
}

Frame VXAppDetailsWindowView::minimumFrame() {
    Frame least;
    least.minWidth = minimumWidth;
    least.minHeight = minimumHeight;
    return least;
}

Element VXAppDetailsWindowView::body(Context& cx) const {
    if (!model) return EmptyView();
    // The one observer of sends to nearby devices for the details this window shows.
    auto driftpassTransfersObserver = cx.lazyState<std::shared_ptr<VXDriftpassTransfersObserver>>(
                                          "driftpassTransfersObserver", [] { return std::make_shared<VXDriftpassTransfersObserver>(); })
                                          .get();
    // The content is chosen from the model at each evaluation.
    Element content;
    if (const auto* account = std::get_if<std::shared_ptr<VXAppAccountDetailsWindowModel>>(&model->contentModel))
        content = Element(VXAppAccountDetailsWindowView{*account});
    else
        content = Element(VXWiFiDetailsWindowView{std::get<std::shared_ptr<VXWiFiDetailsWindowModel>>(model->contentModel)});
    // The details stand behind the lock screen; the window model, the identifier and the
    // observer above live outside it, so a lock and unlock keep them, and the minimum size holds
    // while locked too.
    VXLockableView lockable;
    lockable.lockImmediatelyOnWindowClosed = true;
    lockable.shouldSuppressContentTeardown = false;
    lockable.useUnifiedWindowToolbarStyle = true;
    lockable.shouldApplyBackgroundMaterial = true;
    lockable.lockedToolbarContent = [](std::function<void()>) { return std::vector<Element>{EmptyView()}; };
    lockable.viewID = cx.lazyState<outside::UUID>("lockableViewID", [] { return outside::UUID::random(); }).get();
    lockable.unlockedContent = std::move(content).style("titleBarSeamlessInset", true);
    return Element(std::move(lockable))
        .environment(accountsNavigationStyle, VXAccountsNavigationStyle::app)
        .environment(VXDriftpassTransfersObserverEnvironmentKey, driftpassTransfersObserver)
        .frame(minimumFrame());
}

Binding<std::optional<std::string>> VXAppItemDetailsWindowContent::accountIDBinding(Context& cx, const std::string& accountID) {
    // The identifier lives in this view's state and is written through to the window's value
    // when its host keeps one (none: an empty value), so the window is known by its account.
    const auto held = cx.lazyState<std::shared_ptr<std::optional<std::string>>>(
                           "accountID", [&] { return std::make_shared<std::optional<std::string>>(accountID); })
                          .get();
    const WindowValueAccess window = cx.environment(env::windowValue);
    return Binding<std::optional<std::string>>(
        [held] { return *held; },
        [held, window](std::optional<std::string> id) {
            *held = id;
            if (window.isAvailable()) window.write(id ? VXAppDetailsWindowView::windowValue(VXItem::ID::account(*id)) : std::string());
        });
}

Element VXAppItemDetailsWindowContent::body(Context& cx) const {
    const auto id = VXAppDetailsWindowView::itemID(value);
    const std::string* accountID = id ? id->accountID() : nullptr;
    const auto binding = accountIDBinding(cx, accountID ? *accountID : std::string());
    // Made once for the window from its value.
    const auto detail = cx.lazyState<std::optional<VXAppDetailsWindowView::Detail>>("detail", [&]() -> std::optional<VXAppDetailsWindowView::Detail> {
        if (accountID) return VXAppDetailsWindowView::Detail{VXAppAccountDetailsWindowModel::make(binding)};
        if (const VXWiFiNetwork::ID* networkID = id ? id->wifiNetworkID() : nullptr)
            return VXAppDetailsWindowView::Detail{VXWiFiDetailsWindowModel::make(Binding<std::optional<VXWiFiNetwork::ID>>::constant(*networkID))};
        return std::nullopt;
    }).get();
    if (detail) return Element(VXAppDetailsWindowView(*detail));
    // A value that names no item: the window has nothing to show and closes.
    return Element(VXEmptyStateDetailView(VXEmptyStateDetailView::Source::all(), false))
        .onAppear([dismiss = cx.environment(env::dismiss)] { dismiss(); })
        .frame(VXAppDetailsWindowView::minimumFrame());
}
