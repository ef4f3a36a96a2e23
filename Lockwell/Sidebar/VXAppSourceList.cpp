#include "Lockwell/Sidebar/VXAppSourceList.h"

#include "Lockwell/AccountsList/VXAccountRow.h"
#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXGroupsStore.h"
#include "Lockwell/Model/VXWiFiNetworksStore.h"
#include "Lockwell/SharedComponents/VXObserveSnapshot.h"
#include "Lockwell/Sidebar/VXAppSourceListModel.h"
#include "Lockwell/Sidebar/VXAppSourceListRowLabelStyle.h"
#include "Lockwell/Sidebar/VXGroupInvitationsRow.h"
#include "Lockwell/Sidebar/VXSecuritySourceTile.h"
#include "Lockwell/Sidebar/VXSourceRowStyle.h"
#include "Lockwell/Sidebar/VXSourceTile.h"
#include "Lockwell/Sidebar/VXVerificationCodesSourceTile.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;
using Source = VXAppSourceListModel::Source;

const EnvironmentKey<bool> VXIsInExpandedSplitView{"isInExpandedSplitView", true};

std::string VXMakeAccessibilityIdentifier(const std::string& name, const std::map<std::string, std::string>& attributes) {
    std::string out = name + "[";
    bool first = true;
    for (const auto& [key, value] : attributes) {
        if (!first) out += ",";
        out += key + "=" + value;
        first = false;
    }
    return out + "]";
}

namespace {

// A row of the source list: a symbol in a chiclet and a title.
struct SourceRow {
    std::string title;
    std::string symbol;
    friend bool operator==(const SourceRow&, const SourceRow&) = default;
    Element body(Context& cx) const { return VXAppSourceListRowLabelStyle{true}.makeBody(cx, {Image(symbol), Text(title)}); }
};

// Reads true while `source` is the selected one; writing true selects it, false clears.
Binding<bool> tileSelection(const std::shared_ptr<VXAppSourceListModel>& model, Source source) {
    return Binding<bool>([model, source] { return model->selectedSource.get() == source; },
                         [model, source](bool on) { model->selectedSource.set(on ? std::optional(source) : std::nullopt); });
}

// The six source tiles, two to a row (one at accessibility text sizes).
Element sourceTiles(Context& cx, const std::shared_ptr<VXAppSourceListModel>& model) {
    const VXDependency<std::shared_ptr<VXAccountStore>> accountStoreDependency{VXDependencyKeyPaths::accountStore};
    const VXDependency<std::shared_ptr<VXWiFiNetworksStore>> wifiStoreDependency{VXDependencyKeyPaths::wifiStore};
    auto accountStore = accountStoreDependency.get();
    auto wifiStore = wifiStoreDependency.get();
    observe(cx, model->selectedSource);

    auto tile = [&](const char* title, const char* key, const char* symbol, Color color, Source source, std::optional<int> count,
                    bool loading) -> Element {
        VXSourceTile t;
        t.title = KRTLookUpLocalizedString(title, key);
        t.count = count;
        t.color = color;
        t.showLoadingIndicator = loading;
        t.usesFixedSizeCircularIcon = true;
        t.isSelected = tileSelection(model, source);
        t.image = Image(symbol);
        return t;
    };
    const bool loaded = accountStore && observe(cx, accountStore->hasLoadedAccounts);
    auto countOf = [&](outside::Observable<std::vector<VXAccount>>* list) -> std::optional<int> {
        if (!list) return std::nullopt;
        return static_cast<int>(observeSnapshot(cx, *list)->size());
    };
    std::vector<Element> tiles{
        tile("All", "All (source tile)", "key.fill", Color::rgb(0x2F6EED), Source::allVorerodid(),
             countOf(accountStore ? &accountStore->accounts : nullptr), !loaded),
        tile("Passkeys", "Passkeys (source tile)", "person.badge.key.fill", Color::rgb(0x5CC04D), Source::passkeys(),
             countOf(accountStore ? &accountStore->accountsWithPasskeys : nullptr), !loaded),
        VXVerificationCodesSourceTile{tileSelection(model, Source::verificationCodes()), accountStore},
        tile("Wi-Fi", "Wi-Fi (source tile)", "wifi", Color::rgb(0x0A84FF), Source::wifi(),
             wifiStore ? std::optional(static_cast<int>(observe(cx, wifiStore->savedNetworks).size())) : std::nullopt,
             wifiStore && !observe(cx, wifiStore->loadedNetworks)),
        VXSecuritySourceTile{tileSelection(model, Source::securityRecommendations()), accountStore},
        tile("Recently Deleted", "Recently Deleted (source tile)", "trash.fill", Color::rgb(0x8E8E93), Source::recentlyDeleted(),
             countOf(accountStore ? &accountStore->recentlyDeletedAccounts : nullptr), !loaded),
    };
    const std::size_t columns = isAccessibilitySize(cx.environment(env::dynamicTypeSize)) ? 1 : 2;
    std::vector<Element> rows;
    for (std::size_t i = 0; i < tiles.size(); i += columns) {
        std::vector<Element> cells(tiles.begin() + static_cast<std::ptrdiff_t>(i),
                                   tiles.begin() + static_cast<std::ptrdiff_t>(std::min(i + columns, tiles.size())));
        rows.push_back(GridRow(std::move(cells)));
    }
    return Grid(std::move(rows));
}

Element groupsSection(Context& cx, const std::shared_ptr<VXAppSourceListModel>& model) {
    std::vector<Element> rows;
    const VXDependency<std::shared_ptr<VXGroupsStore>> groupsDependency{VXDependencyKeyPaths::groupsStore};
    if (auto groups = groupsDependency.get()) {
        observe(cx, groups->invitations);
        observe(cx, model->selectedSource);
        if (model->showsInvitationsSource())
            rows.push_back(Element(VXGroupInvitationsRow{groups}).tag(Source::invitations()));
        const auto shown = observe(cx, groups->groups);
        rows.push_back(ForEach(
            shown, [](const VXSharingGroup& group) { return group.id; },
            [](const VXSharingGroup& group) { return Element(SourceRow{group.name, "person.2.fill"}).tag(Source::group(group.id)); }));
    }
    // The "New Shared Group" buttons come with the new-group flow they open.
    Element header = Text(KRTLookUpLocalizedString("Shared Groups")).padding(EdgeInsets{0, 6, 0, 0});
    return Section(std::move(rows), header, binding(cx, model, &VXAppSourceListModel::groupsSectionIsExpanded));
}

Element searchList(Context& cx, const std::shared_ptr<VXAppAccountsSearchListModel>& search) {
    const auto listed = observeSnapshot(cx, search->listedItems);
    const auto pattern = observe(cx, search->searchText);
    auto selectedSet = binding(cx, std::static_pointer_cast<VXAppAccountsListModel>(search), &VXAppAccountsListModel::selectedItemIDs);
    Binding<std::optional<VXItem::ID>> selection(
        [selectedSet] {
            auto set = selectedSet.get();
            return set.empty() ? std::nullopt : std::optional(*set.begin());
        },
        [selectedSet](std::optional<VXItem::ID> id) { selectedSet.set(id ? VXAppAccountsListModel::ItemIDs{*id} : VXAppAccountsListModel::ItemIDs{}); });
    Element rows = ForEach(
        listed, [](const VXItem& item) { return item.id(); },
        [pattern](const VXItem& item) -> Element {
            if (auto* account = item.account()) {
                return VXAccountRow{*account, VXAccountRow::TitleLayout::of(VXAccountRow::TitleLayout::Kind::title), VXAccountRow::SubtitleLayout::of(VXAccountRow::SubtitleLayout::Kind::username),
                                    Color::secondary(), pattern};
            }
            return Label(item.wifi()->ssid, "wifi");
        });
    return List(selection, {rows}).listStyle("plain");
}

}  // namespace

bool VXAppSourceList::showsSearchResults(const VXAppSourceListModel& model) {
    auto search = model.searchModel.get();
    if (!search) return false;
    if (!search->searchText.get().empty()) return true;
    // Recent items are not kept yet, so a presented field alone keeps the source list.
    return false;
}

bool VXAppSourceList::showsNoSearchResults(const VXAppSourceListModel& model) {
    auto search = model.searchModel.get();
    return search && search->listedItems.get().empty() && showsSearchResults(model);
}

Element VXAppSourceList::body(Context& cx) const {
    auto search = observe(cx, model->searchModel);
    if (search) observe(cx, search->searchText);
    observe(cx, model->searchFieldIsPresented);
    const bool expanded = cx.environment(VXIsInExpandedSplitView);

    Element content;
    if (showsSearchResults(*model)) {
        content = searchList(cx, search);
        if (showsNoSearchResults(*model))
            content = content.overlay(ContentUnavailableView(Label(KRTLookUpLocalizedString("No Results"), "magnifyingglass"),
                                                             Text(KRTLookUpLocalizedString("Check the spelling or try a new search."))));
    } else {
        auto m = model;
        observe(cx, model->selectedSource);
        Binding<std::optional<Source>> selection([m] { return std::optional(m->sourceListSelection()); },
                                                 [m](std::optional<Source> chosen) {
                                                     if (chosen) m->setSourceListSelection(*chosen);
                                                 });
        std::vector<Element> sections{Section({sourceTiles(cx, model)
                                                   .fixedSize(false, true)
                                                   .listRowInsets(EdgeInsets{12, -5, 4, -5})
                                                   .accessibilityLabel(KRTLookUpLocalizedString("Filters"))
                                                   .style("accessibilityElement", std::string("contain"))})};
        if (KRTFeatureAvailability::isOngoingCredentialSharingEnabled()) sections.push_back(groupsSection(cx, model));
        content = List(selection, std::move(sections))
                      .environment(sourceRowStyle, VXSourceRowStyle::sourceList)
                      .accessibilityIdentifier(VXMakeAccessibilityIdentifier("GridView", {{"InSidebar", expanded ? "true" : "false"}}));
    }
    auto m = model;
    // The model is told the columns are side by side when the sidebar first shows and at
    // every change of the flag, whatever its value: the sidebar only exists when they are.
    return Group({content})
        .onChange<bool>(expanded, [m](const bool&, const bool&) { m->isInExpandedSplitView.set(true); }, /*initial=*/true)
        .navigationTitle(VXLocalizedTallykeepAppName());
}
