#include "Lockwell/AccountsList/VXAppAccountsCollectionView.h"

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AddAccount/VXWiFiNetworkRow.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Lockwell/SecurityRecommendations/VXSecurityRecommendationAccountRowBadgeView.h"
#include "Lockwell/SharedComponents/VXConfirmationDialogOrAlert.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

double VXAppAccountsCollectionView::minimumRowHeight() { return KRTFeatureAvailability::isTallykeepAppInstalled() ? 48 : 42; }

bool VXAppAccountsCollectionView::isActive(const VXWiFiNetwork& network, const std::optional<VXWiFiNetwork>& activeNetwork) {
    return activeNetwork && activeNetwork->id.rawValue == network.id.rawValue;
}

Element VXAppAccountsCollectionView::row(const VXItem& item, const std::string& searchText,
                                         const std::shared_ptr<VXAppAccountsListModel>& model, bool isActive) {
    // Deleting from the row asks to confirm deleting this item alone, whatever is selected.
    std::weak_ptr<VXAppAccountsListModel> weakModel = model;
    Element deleteButton = Button(Label(KRTLookUpLocalizedString("Delete"), "trash.fill"),
                                  [weakModel, item] {
                                      if (auto m = weakModel.lock()) m->presentDeleteConfirmation({item}, VXConfirmationDialogPlacement::list);
                                  })
                               .style("tint", Color::red())
                               .style("allowsFullSwipe", false)
                               .accessibilityIdentifier("TrashCanButton");
    Element shown;
    if (const VXAccount* account = item.account()) {
        std::optional<VXSecurityRecommendation> recommendation = account->securityRecommendation;
        std::optional<VXSecurityRecommendation::Status> status;
        // A warning that invalid saved credentials supersede shows no badge.
        if (recommendation && recommendation->warning() && recommendation->warning()->isSupersededByInvalidSavedCredentials())
            recommendation.reset();
        if (recommendation) status = recommendation->status();
        Element accountRow = VXAccountRow{*account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                                          VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username),
                                          Color::hierarchicalSecondary(), searchText};
        // The row drags its account as {"id": …}, for whatever accepts accounts.
        accountRow = accountRow.draggable(VXDraggableAccount{account->id()}.transferItem());
        shown = Element(VXSecurityRecommendationAccountRowBadgeView{std::move(recommendation), status, true, false, std::move(accountRow)})
                    .frame(Frame::heights(minimumRowHeight(), std::nullopt))
                    .swipeActions({deleteButton});
    } else {
        shown = Element(VXWiFiNetworkRow{*item.wifi(), searchText, isActive})
                    .frame(Frame::heights(minimumRowHeight(), std::nullopt))
                    .swipeActions({deleteButton});
    }
    return shown.style("reuseIdentifier", item.reuseID());
}

Element VXAppAccountsCollectionView::body(Context& cx) const {
    std::optional<VXWiFiNetwork> active;
    if (wifiStore) active = observe(cx, wifiStore->activeWiFiNetwork);
    std::vector<Element> rows;
    std::vector<AnyTag> keys;
    if (items) {
        rows.reserve(items->size());
        keys.reserve(items->size());
        for (const auto& item : *items) {
            keys.emplace_back(item.id());
            rows.push_back(row(item, searchText, model, item.wifi() && isActive(*item.wifi(), active)));
        }
    }
    return ForEachAny(std::move(keys), std::move(rows));
}
