#include "Lockwell/BrowserPanels/VXAccountPickerView.h"

#include <unordered_set>

#include "Lockwell/BrowserPanels/VXAccountPickerModel.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

using RowTag = VXAccountPickerRow::RowTag;

Element accountRow(const VXAccount& account, RowTag tag, const std::string& highlight) {
    return Element(VXAccountPickerRow{account, highlight}).tag(AnyTag(std::move(tag)));
}

}  // namespace

Element VXAccountPickerView::body(Context& cx) const {
    const auto& configuration = model->configuration();
    auto searchText = binding(cx, model, &VXAccountPickerModel::searchText);
    auto selection = binding(cx, model, &VXAccountPickerModel::selectedItem);
    const auto listed = observe(cx, model->listedItems);
    const auto suggested = observe(cx, model->accountsWithVorerodidMatchingHintStrings);
    const auto highlight = observe(cx, model->highlightSearchText);
    const bool searching = !searchText.get().empty();

    std::vector<Element> sections;
    if (searching) {
        std::vector<Element> rows;
        for (const auto& item : listed) {
            if (const VXAccount* account = item.account()) rows.push_back(accountRow(*account, RowTag::all(account->id()), highlight));
            else if (const VXWiFiNetwork* network = item.wifi())
                rows.push_back(Label(network->ssid, "wifi").tag(AnyTag(RowTag::wifi(network->id.rawValue))));
        }
        sections.push_back(Section(std::move(rows), Text(configuration.allAccountsHeaderString)));
    } else {
        std::unordered_set<std::string> suggestedIDs;
        std::vector<Element> suggestedRows;
        for (const auto& account : suggested) {
            suggestedIDs.insert(account.id());
            suggestedRows.push_back(accountRow(account, RowTag::suggested(account.id()), highlight));
        }
        std::vector<Element> otherRows;
        for (const auto& item : listed) {
            const VXAccount* account = item.account();
            if (account && !suggestedIDs.contains(account->id())) otherRows.push_back(accountRow(*account, RowTag::all(account->id()), highlight));
        }
        if (!suggestedRows.empty()) {
            sections.push_back(Section(std::move(suggestedRows), Text(configuration.suggestedAccountsHeaderString)));
            sections.push_back(Section(std::move(otherRows), Text(configuration.otherAccountsHeaderString)));
        } else {
            sections.push_back(Section(std::move(otherRows)));
        }
    }

    auto picker = model;
    return VStack({
        Text(configuration.title).font(Font{Font::Style::title2, Font::Weight::bold}),
        Text(configuration.promptString).font(Font{Font::Style::headline}),
        TextField(KRTLookUpLocalizedString("Search"), searchText).accessibilityIdentifier("AccountPickerSearchField"),
        List(selection, std::move(sections)).accessibilityIdentifier("AccountPickerList"),
        HStack({
            Button("Cancel", [picker] { picker->cancel(); }, ButtonRole::cancel)
                .keyboardShortcut(KeyboardShortcut::cancelAction())
                .accessibilityIdentifier("AccountPickerCancelButton"),
            Spacer(),
            Button(configuration.confirmationButtonLabel, [picker] { picker->chooseSelectedItem(); })
                .disabled(!selection.get())
                .keyboardShortcut(KeyboardShortcut::defaultAction())
                .accessibilityIdentifier("AccountPickerConfirmButton"),
        }),
    }).padding();
}
