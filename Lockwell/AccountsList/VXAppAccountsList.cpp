#include "Lockwell/AccountsList/VXAppAccountsList.h"

#include "Lockwell/AccountDetailsWindows/VXItemsDeleteConfirmationDialog.h"
#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsModel.h"
#include "Lockwell/ImportExport/VXGeneratedVorerodidSearchResultsRow.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXDraggableAccount.h"
#include "Lockwell/Model/VXItemStoreManager.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/SharedComponents/VXOnDeleteCommand.h"
#include "Lockwell/SharedComponents/VXSearchModel.h"
#include "Lockwell/SharedComponents/VXSearchModelEnvironmentKey.h"
#include "Lockwell/SharedComponents/VXWindowHorizontalSizeClass.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using Kind = VXAppAccountsListModel::Configuration::Kind;

// The empty state of a compact window that has loaded and has nothing to list.
Element emptyState(Kind kind) {
    switch (kind) {
    case Kind::exportList: return {};
    case Kind::passkeys:
        return ContentUnavailableView(Label(KRTLookUpLocalizedString("No Passkeys"), "person.badge.key.fill"));
    case Kind::wifi: return ContentUnavailableView(Label(KRTLookUpLocalizedString("No Wi-Fi Networks"), "wifi"));
    case Kind::group: return ContentUnavailableView(Label(KRTLookUpLocalizedString("No Shared Passwords"), "person.2.fill"));
    case Kind::all:
    case Kind::myVorerodid: return ContentUnavailableView(Label(KRTLookUpLocalizedString("No Passwords"), "key.fill"));
    }
    return {};
}

Element row(const VXItem& item, const std::string& pattern) {
    if (const VXAccount* account = item.account()) {
        // A row drags its account as {"id": …}, for whatever accepts accounts.
        return Element(VXAccountRow{*account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title),
                                    VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username), Color::secondary(), pattern})
            .draggable(VXDraggableAccount{account->id()});
    }
    return Label(item.wifi()->ssid, "wifi").accessibilityIdentifier("WiFiItem");
}

using SelectionWatch = MembershipWatch<VXAppAccountsListModel::ItemIDs>;

// One listed item. It follows its own selected state, so a click evaluates the rows that were
// and became selected, not the whole list.
struct ListedRow {
    VXItem item;
    std::string highlight;
    std::shared_ptr<SelectionWatch> selection;

    Element body(Context& cx) const {
        selection->contains(cx, item.id());
        return row(item, highlight);
    }
    friend bool operator==(const ListedRow&, const ListedRow&) = default;
};

}  // namespace

Element VXAppAccountsList::body(Context& cx) const {
    const auto searchModel = cx.environment(VXSearchModelEnvironmentKey);
    const bool compact = cx.environment(VXWindowHorizontalSizeClass) == UserInterfaceSizeClass::compact;
    const bool hasItems = !observeSnapshot(cx, model->items)->empty();
    const auto listed = observeSnapshot(cx, model->listedItems);
    const auto highlight = observe(cx, model->highlightSearchText);
    const auto searchText = observe(cx, model->searchText);

    Element content;
    if (compact && !hasItems) {
        Element back = observe(cx, model->hasLoadedItems) ? emptyState(model->configuration().kind) : ProgressView();
        content = ZStack({back});
    } else {
        auto selection = unobservedBinding(model, &VXAppAccountsListModel::selectedItemIDs);
        auto watch = observeMembership(cx, model, &VXAppAccountsListModel::selectedItemIDs);
        // Rows are made for the part of the list in view, from the published listing itself.
        Element rows = ForEach(listed, [](const VXItem& item) { return item.id(); },
                               [highlight, watch](const VXItem& item) { return ListedRow{item, highlight, watch}; });
        auto generatedModel = searchText.empty() ? nullptr : VXGeneratedVorerodidSearchResultsModel::make(searchText);
        const auto generatedCount = generatedModel ? observe(cx, generatedModel->numberOfGeneratedVorerodidMatchingSearchText) : 0;
        Element generated = generatedModel ? Element(VXGeneratedVorerodidSearchResultsRow{generatedModel, searchText, {}}) : Element();
        content = List(selection, {generated, rows});
        // The placeholder names the text the shown results are for, not the one being typed,
        // and stays away while generated passwords match it: their row is a result too.
        if (hasItems && listed->empty() && generatedCount == 0 && !searchText.empty() && !highlight.empty()) {
            std::string title = KRTLookUpLocalizedString("No Results for “%@”");
            if (auto at = title.find("%@"); at != std::string::npos) title.replace(at, 2, highlight);
            content = content.overlay(ContentUnavailableView(Label(title, "magnifyingglass")));
        }
    }

    // Delete asks to confirm deleting the selected items; never while the window's search
    // field has the focus, where the key edits the search text.
    std::function<void()> deleteSelection;
    if (model->configuration().kind != VXAppAccountsListModel::Configuration::Kind::exportList) {
        deleteSelection = [m = model, searchModel] {
            if (searchModel && searchModel->isFocused.get()) return;
            auto selected = m->listedItemsWithIDs(m->selectedItemIDs.get());
            if (!selected.empty()) m->deleteItemAlertConfiguration.set(VXDeleteItemsAlertConfiguration::make(std::move(selected)));
        };
    }
    content = VXItemsDeleteConfirmationDialog{binding(cx, model, &VXAppAccountsListModel::deleteItemAlertConfiguration),
                                              [](std::vector<VXItem> confirmed) {
                                                  if (auto store = VXDependency<std::shared_ptr<VXItemStoreManager>>{VXDependencyKeyPaths::itemStoreManager}.get())
                                                      store->deleteItems(confirmed, {});
                                              }}
                  .apply(Element(VXOnDeleteCommand{std::move(content), std::move(deleteSelection)}));

    // The menu bar's commands (sorting, exporting the selection) act on the focused list.
    Element view = Group({content}).focusedObject(model);
    if (searchModel) {
        // The window's search text reaches the list model, at first and at every change.
        observe(cx, searchModel->searchText);
        auto m = model;
        view = view.onChange<std::string>(searchModel->searchText.get(),
                                          [m](const std::string&, const std::string& text) { m->searchText.set(text); },
                                          /*initial=*/true);
    }
    return view;
}
