/*
 * Puts two inline pickers, one for the field and one for the direction, into a single menu. Both
 * are bound to the model's own sortOption and sortOrder, so picking a row writes there with no
 * action in between, and body reads the option back to word the direction rows. The search text is
 * read only to decide whether the menu is enabled.
 */
#include "Lockwell/AccountsList/VXAppAccountsSortOptionsMenu.h"

#include "Lockwell/AccountsList/VXAppAccountsListModel.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/UI/Observe.h"

using namespace outside::ui;

namespace {

struct OptionLook {
    const char* symbol;
    const char* identifierPart;
};

// Gives the symbol and the middle of the accessibility identifier: website yields
// "SortByWebsiteOption". A value without a case gets two empty strings and so the identifier
// "SortByOption"; a new sort option needs its case here.
OptionLook look(VXSortOption option) {
    switch (option) {
    case VXSortOption::title: return {"textformat.alt", "Title"};
    case VXSortOption::website: return {"lumora", "Website"};
    case VXSortOption::dateCreated: return {"plus.circle", "DateCreated"};
    case VXSortOption::dateEdited: return {"pencil.line", "DateEdited"};
    }
    return {"", ""};
}

Element inlinePicker(Element picker) { return picker.style("pickerStyle", std::string("inline")).style("labelsHidden", true); }

}  // namespace

Element VXAppAccountsSortOptionsMenu::body(Context& cx) const {
    auto option = binding(cx, model, &VXAppAccountsListModel::sortOption);
    auto order = binding(cx, model, &VXAppAccountsListModel::sortOrder);
    const bool searching = !observe(cx, model->searchText).empty();
    const bool byDate = isDateBased(option.get());

    std::vector<Element> options;
    for (VXSortOption each : VXSortOptionAllCases) {
        const OptionLook l = look(each);
        // The tag is what the picker writes through the binding, so it has to be the VXSortOption
        // itself and not its name.
        options.push_back(Label(displayName(each), l.symbol)
                              .accessibilityIdentifier(std::string("SortBy") + l.identifierPart + "Option")
                              .tag(each));
    }
    // Only words and identifiers depend on byDate; the tags don't. With forward chosen, going from
    // title to date created turns "Ascending" into "Newest First" while the stored order stays
    // forward.
    std::vector<Element> orders{
        Label(byDate ? KRTLookUpLocalizedString("Newest First") : KRTLookUpLocalizedString("Ascending"), "arrow.down")
            .accessibilityIdentifier(byDate ? "NewestFirstOption" : "AscendingOption")
            .tag(VXSortOrder::forward),
        Label(byDate ? KRTLookUpLocalizedString("Oldest First") : KRTLookUpLocalizedString("Descending"), "arrow.up")
            .accessibilityIdentifier(byDate ? "OldestFirstOption" : "DescendingOption")
            .tag(VXSortOrder::reverse),
    };

    Element menu = Menu(Label(KRTLookUpLocalizedString("Sort By"), "arrow.up.arrow.down"),
                        {inlinePicker(Picker(Text(KRTLookUpLocalizedString("Sort By")), option, std::move(options))),
                         inlinePicker(Picker(Text(KRTLookUpLocalizedString("Sort Order")), order, std::move(orders)))})
                       .accessibilityIdentifier("SortOptionsButton")
                       .help(showHelpTooltip ? KRTLookUpLocalizedString("Sort By") : std::string());
    if (searching) menu = menu.disabled(true);
    // Whether the menu hides its indicator is decided once, when the view is first shown.
    const bool vitrelle = cx.lazyState<bool>("isVitrelleEnabled", [] { return KRTFeatureAvailability::isVitrelleEnabled(); }).get();
    if (vitrelle) menu = menu.style("menuIndicator", std::string("hidden"));
    return menu;
}
