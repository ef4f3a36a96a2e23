/*
 * Builds the start page's sections and gives the known section identifiers their titles and icons.
 * The factories end in one helper that fills the common fields, and some then set an extra field
 * on the finished object; those that take no title look it up by identifier. Title and icon
 * lookups share one table search, so an identifier is known to both or to neither. On the reading
 * side, the effective item list joins a section's own items with an item for its supplementary
 * action.
 */
#include "Panemoor/StartPage/KRTStartPageSection.h"

#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"
#include "Outside/Marrowin/Support/KRTSharedFeatureAvailability.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"

namespace {

using Section = KRTStartPageSection;

// The pointers refer to constants with static storage, so nothing here is copied or freed.
// titleKey is the key of a localized string, not text to show.
struct StartPageSectionLook {
    const char* identifier;
    const char* titleKey;
    const char* symbol;
};

// In the order titles are looked up; icons look tab group favorites up before recently closed
// tabs, which gives the same answers since identifiers are distinct.
constexpr StartPageSectionLook kStartPageSectionLooks[] = {
    {KRTStartPageSectionCloudTabs, "Nimbra Tabs", "nimbra"},
    {KRTStartPageSectionFavorites, "Favorites", "star"},
    {KRTStartPageSectionFrequentlyVisited, "Frequently Visited", "clock"},
    {KRTStartPageSectionPrivacyReport, "Privacy Report (Title)", "shield.lefthalf.fill"},
    {KRTStartPageSectionReadingList, "Reading List (start page)", "eyeglasses"},
    {KRTStartPageSectionQuillaSuggestions, "Quilla Suggestions (Start Page section header)", "quilla"},
    {KRTStartPageSectionHighlights, "Shared Links (start page)", "link"},
    {KRTStartPageSectionSuggestions, "Suggestions", "globe.badge.sparkles"},
    {KRTStartPageSectionRecentlyClosedTabs, "Recently Closed Tabs", "square.on.square"},
    {KRTStartPageSectionTabGroupFavorites, "Tab Group Favorites", "star.square.on.square"},
};
// Kept out of the array because it counts as known only while its feature is enabled; in the array
// it would match without that check.
constexpr StartPageSectionLook kStartPageResumeBrowsingLook{KRTStartPageSectionResumeBrowsing, "Recently Viewed", "square.horizontal.stack"};

// Only a string names a known section; any other object is unlisted.
const StartPageSectionLook* startPageSectionLook(const std::optional<KRTIdentifierObject>& identifier) {
    // A missing identifier and one that holds another type both end up as null here.
    const auto* text = identifier ? identifier->as<std::string>() : nullptr;
    if (!text) return nullptr;
    for (const auto& look : kStartPageSectionLooks) {
        // Compares the text, not the pointers. The result points into static data, so it stays
        // valid after the call.
        if (*text == look.identifier) return &look;
    }
    // The feature is checked on each lookup that names this section, so the answer can change
    // between calls. While it is off, the section has no title, no icon and so no row in the
    // customization list.
    if (*text == kStartPageResumeBrowsingLook.identifier && KRTSharedFeatureAvailability::isResumeBrowsingEnabled()) return &kStartPageResumeBrowsingLook;
    return nullptr;
}

// The visitor has one overload for each kind of item; a kind added to the variant that no overload
// accepts makes std::visit fail to compile, so it cannot be forgotten here.
std::string startPageDescribeItem(const KRTStartPageSectionItemIdentifier& item) {
    struct Describe {
        std::string operator()(const KRTIdentifierObject& identifier) const { return identifier.description(); }
        std::string operator()(const std::shared_ptr<KRTStartPageBanner>& banner) const { return banner ? banner->description() : "(null)"; }
        std::string operator()(const std::shared_ptr<KRTStartPageSectionSupplementaryItemIdentifier>& supplementary) const {
            return KRTStartPageDescribeObject("KRTStartPageSectionSupplementaryItemIdentifier", supplementary.get()) +
                   "; identifier = " + KRTStartPageDescribeOptional(supplementary ? supplementary->identifier() : std::nullopt) + ">";
        }
    };
    return std::visit(Describe{}, item);
}

// The shared path of the factories. Arguments are taken by value and moved on, so a factory that
// needs one of them again has to copy or use it before the call.
std::shared_ptr<Section> makeStartPageSection(Section::Identifier identifier, std::string title, Section::Actions actions,
                                              Section::BannerPtr banner, KRTStartPageSectionItemType type, Section::ItemIdentifiers items,
                                              Section::Provider provider) {
    return std::make_shared<Section>(std::move(identifier), std::move(title), std::move(actions), std::move(banner),
                                     static_cast<std::int64_t>(type), std::move(items), std::move(provider));
}

}  // namespace

std::string startPageLocalizedString(const char* key) { return KRTLocalizedString(key, KRTLibraryHandle{"Panemoor"}, "StartPage"); }

std::shared_ptr<KRTStartPageSectionSupplementaryItemIdentifier> KRTStartPageSectionSupplementaryItemIdentifier::identifierForAction(
    const std::shared_ptr<KRTAction>& action) {
    auto made = std::make_shared<KRTStartPageSectionSupplementaryItemIdentifier>();
    // Without an action the identifier stays unset, but the object is still made, so the result is
    // not null.
    if (action) made->identifier_ = action->identifier();
    return made;
}

// Sets the fields the kinds have in common. Content banner, supplementary action, top separator
// and collapsed row count are not parameters; the factories that need them set them afterwards, so
// a section made directly through this constructor goes without them.
KRTStartPageSection::KRTStartPageSection(Identifier identifier, std::string title, Actions actions, BannerPtr banner, std::int64_t itemType,
                                         ItemIdentifiers itemIdentifiers, Provider configurationProvider)
    : configurationProvider_(std::move(configurationProvider)),
      identifier_(std::move(identifier)),
      title_(std::move(title)),
      actions_(std::move(actions)),
      banner_(std::move(banner)),
      itemIdentifiers_(std::move(itemIdentifiers)),
      itemType_(itemType) {}

std::shared_ptr<Section> Section::headingSectionWithIdentifier(Identifier identifier, std::string title) {
    return makeStartPageSection(std::move(identifier), std::move(title), {}, nullptr, KRTStartPageSectionItemType::None, {}, nullptr);
}

std::shared_ptr<Section> Section::separatorSectionWithIdentifier(Identifier identifier) {
    auto section = makeStartPageSection(std::move(identifier), "", {}, nullptr, KRTStartPageSectionItemType::None, {}, nullptr);
    // This flag is what sets a separator apart from a heading, since both have the same item type
    // and neither has items or actions.
    section->showsTopSeparator_ = true;
    return section;
}

std::shared_ptr<Section> Section::actionSectionWithIdentifier(Identifier identifier, Actions actions) {
    return makeStartPageSection(std::move(identifier), "", std::move(actions), nullptr, KRTStartPageSectionItemType::None, {}, nullptr);
}

std::shared_ptr<Section> Section::bannerSectionWithIdentifier(Identifier identifier, std::string title, BannerPtr banner) {
    // The banner becomes both the section's single item and its content banner, while banner_
    // stays null. It is copied into the item list here because the next statement moves it away; a
    // null banner still yields one item, holding null.
    auto section = makeStartPageSection(std::move(identifier), std::move(title), {}, nullptr, KRTStartPageSectionItemType::None, {banner}, nullptr);
    section->contentBanner_ = std::move(banner);
    return section;
}

std::shared_ptr<Section> Section::bannerSectionWithIdentifier(Identifier identifier, BannerPtr banner) {
    // Looked up in its own statement because the call below moves the identifier, and C++ does not
    // fix the order in which arguments are evaluated: a lookup inside the call could see a
    // moved-from identifier. The other overloads without a title keep the same order. An unlisted
    // identifier gives an empty title, not a failure.
    auto title = KRTStartPageSectionIdentifierTitle(identifier);
    return bannerSectionWithIdentifier(std::move(identifier), std::move(title), std::move(banner));
}

std::shared_ptr<Section> Section::footerSectionWithIdentifier(Identifier identifier, std::shared_ptr<KRTAction> action) {
    // The item is a copy of the section's identifier, taken before the identifier is moved away; a
    // section without an identifier still gets one item.
    ItemIdentifiers items{identifier.value_or(KRTIdentifierObject(std::string()))};
    // The action list has exactly one entry, even when the action is null.
    return makeStartPageSection(std::move(identifier), "", {std::move(action)}, nullptr, KRTStartPageSectionItemType::Footer, std::move(items),
                                nullptr);
}

std::shared_ptr<Section> Section::onboardingSectionWithIdentifier(Identifier identifier, const ItemIdentifiers& items) {
    ItemIdentifiers first;
    // Keeps the first item and ignores the rest: given three items the section has one, given none
    // it has none. The test is needed because front() on an empty vector is undefined.
    if (!items.empty()) first.push_back(items.front());
    return makeStartPageSection(std::move(identifier), "", {}, nullptr, KRTStartPageSectionItemType::Onboarding, std::move(first), nullptr);
}

std::shared_ptr<Section> Section::iconSectionWithIdentifier(Identifier identifier, std::string title, Actions actions, BannerPtr banner,
                                                            std::shared_ptr<KRTAction> supplementaryAction, ItemIdentifiers identifiers,
                                                            Provider configurationProvider) {
    auto section = makeStartPageSection(std::move(identifier), std::move(title), std::move(actions), std::move(banner),
                                        KRTStartPageSectionItemType::Icon, std::move(identifiers), std::move(configurationProvider));
    // Of the factories here, this is the one that stores a supplementary action, which the
    // effective item list then places after the icons.
    section->supplementaryAction_ = std::move(supplementaryAction);
    return section;
}

std::shared_ptr<Section> Section::iconSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                            std::shared_ptr<KRTAction> supplementaryAction, ItemIdentifiers identifiers,
                                                            Provider configurationProvider) {
    auto title = KRTStartPageSectionIdentifierTitle(identifier);
    return iconSectionWithIdentifier(std::move(identifier), std::move(title), std::move(actions), std::move(banner), std::move(supplementaryAction),
                                     std::move(identifiers), std::move(configurationProvider));
}

std::shared_ptr<Section> Section::cardSectionWithIdentifier(Identifier identifier, std::string title, Actions actions, BannerPtr banner,
                                                            ItemIdentifiers identifiers, Provider configurationProvider) {
    auto section = makeStartPageSection(std::move(identifier), std::move(title), std::move(actions), std::move(banner),
                                        KRTStartPageSectionItemType::Card, std::move(identifiers), std::move(configurationProvider));
    // The factories for the other kinds leave this count at its default.
    section->numberOfRowsVisibleWhenCollapsed_ = 3;
    return section;
}

std::shared_ptr<Section> Section::cardSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner, ItemIdentifiers identifiers,
                                                            Provider configurationProvider) {
    auto title = KRTStartPageSectionIdentifierTitle(identifier);
    return cardSectionWithIdentifier(std::move(identifier), std::move(title), std::move(actions), std::move(banner), std::move(identifiers),
                                     std::move(configurationProvider));
}

std::shared_ptr<Section> Section::attributedRichLinkSectionWithIdentifier(Identifier identifier, std::string title, Actions actions,
                                                                          BannerPtr banner, ItemIdentifiers identifiers,
                                                                          Provider configurationProvider) {
    // Differs from the titled list and mini site card factories only in the item type it stores.
    return makeStartPageSection(std::move(identifier), std::move(title), std::move(actions), std::move(banner),
                                KRTStartPageSectionItemType::AttributedRichLink, std::move(identifiers), std::move(configurationProvider));
}

std::shared_ptr<Section> Section::attributedRichLinkSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                                          ItemIdentifiers identifiers, Provider configurationProvider) {
    auto title = KRTStartPageSectionIdentifierTitle(identifier);
    return attributedRichLinkSectionWithIdentifier(std::move(identifier), std::move(title), std::move(actions), std::move(banner),
                                                   std::move(identifiers), std::move(configurationProvider));
}

std::shared_ptr<Section> Section::listSectionWithIdentifier(Identifier identifier, std::string title, Actions actions, BannerPtr banner,
                                                            ItemIdentifiers identifiers, Provider configurationProvider) {
    return makeStartPageSection(std::move(identifier), std::move(title), std::move(actions), std::move(banner), KRTStartPageSectionItemType::List,
                                std::move(identifiers), std::move(configurationProvider));
}

std::shared_ptr<Section> Section::listSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner, ItemIdentifiers identifiers,
                                                            Provider configurationProvider) {
    auto title = KRTStartPageSectionIdentifierTitle(identifier);
    return listSectionWithIdentifier(std::move(identifier), std::move(title), std::move(actions), std::move(banner), std::move(identifiers),
                                     std::move(configurationProvider));
}

std::shared_ptr<Section> Section::squareSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner, ItemIdentifiers identifiers,
                                                              Provider configurationProvider) {
    auto title = KRTStartPageSectionIdentifierTitle(identifier);
    // Goes straight to the helper with the title from the table, where the other kinds pass
    // through their titled overload.
    return makeStartPageSection(std::move(identifier), std::move(title), std::move(actions), std::move(banner), KRTStartPageSectionItemType::Square,
                                std::move(identifiers), std::move(configurationProvider));
}

std::shared_ptr<Section> Section::miniSiteCardSectionWithIdentifier(Identifier identifier, std::string title, Actions actions, BannerPtr banner,
                                                                    ItemIdentifiers identifiers, Provider configurationProvider) {
    return makeStartPageSection(std::move(identifier), std::move(title), std::move(actions), std::move(banner),
                                KRTStartPageSectionItemType::MiniSiteCard, std::move(identifiers), std::move(configurationProvider));
}

std::shared_ptr<Section> Section::miniSiteCardSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                                    ItemIdentifiers identifiers, Provider configurationProvider) {
    auto title = KRTStartPageSectionIdentifierTitle(identifier);
    return miniSiteCardSectionWithIdentifier(std::move(identifier), std::move(title), std::move(actions), std::move(banner), std::move(identifiers),
                                             std::move(configurationProvider));
}

std::shared_ptr<Section> Section::viewSectionWithIdentifier(Identifier identifier, std::string title, Actions actions,
                                                            Provider configurationProvider) {
    // As in the footer, the one item is copied from the identifier before the move. It represents
    // the whole view, so the item list is not empty even when there is no identifier.
    ItemIdentifiers items{identifier.value_or(KRTIdentifierObject(std::string()))};
    return makeStartPageSection(std::move(identifier), std::move(title), std::move(actions), nullptr, KRTStartPageSectionItemType::View,
                                std::move(items), std::move(configurationProvider));
}

Section::ItemIdentifiers KRTStartPageSection::effectiveItemIdentifiersWithMaximumCount(std::size_t maximumCount) const {
    // Taking the smaller count keeps the end iterator inside the vector when the maximum is larger
    // than the list.
    ItemIdentifiers out(itemIdentifiers_.begin(), itemIdentifiers_.begin() + std::min(maximumCount, itemIdentifiers_.size()));
    // The section's own items come first, and the supplementary item takes a place only if one is
    // left. With five items and an action, a maximum of 6 gives all six, 5 gives the five items
    // without the action, and 0 gives nothing.
    if (supplementaryAction_ && out.size() < maximumCount) {
        // A new object is made on each call, so its address does not identify it from one call to
        // the next.
        out.push_back(KRTStartPageSectionSupplementaryItemIdentifier::identifierForAction(supplementaryAction_));
    }
    return out;
}

// Counts without a limit: five items and an action give 6. A count above the maximum passed to the
// method above means that something was left out there.
std::size_t KRTStartPageSection::effectiveItemIdentifiersCount() const { return itemIdentifiers_.size() + (supplementaryAction_ ? 1 : 0); }

std::size_t KRTStartPageSection::hash() const {
    // Items, actions and banners do not enter the hash, so sections with the same identifier and
    // title share a value however their contents differ. A missing identifier contributes 0, which
    // leaves the title's hash alone.
    return (identifier_ ? identifier_->hash() : 0) ^ std::hash<std::string>{}(title_);
}

std::string KRTStartPageSection::description() const {
    std::string out = KRTStartPageDescribeObject("KRTStartPageSection", this) + "; identifier = " + (identifier_ ? identifier_->description() : std::string("(null)")) +
                      "; title = " + title_;
    // An empty action list is left out of the text, while a null entry in a list prints as (null).
    if (!actions_.empty()) {
        std::string list = "(";
        for (std::size_t i = 0; i < actions_.size(); ++i) {
            if (i) list += ", ";
            list += actions_[i] ? actions_[i]->description() : "(null)";
        }
        out += "; actions = " + list + ")";
    }
    if (banner_) out += "; banner = " + banner_->description();
    // The bracket closes before the content banner and the items, which follow on tab-indented
    // lines of their own.
    out += "; numberOfRowsVisibleWhenCollapsed = " + std::to_string(numberOfRowsVisibleWhenCollapsed_) + ">";
    if (contentBanner_) out += "\n\t" + contentBanner_->description();
    for (const auto& item : itemIdentifiers_) out += "\n\t" + startPageDescribeItem(item);
    return out;
}

// Gives an empty string for an unlisted identifier; the customization list relies on that to leave
// the section out.
std::string KRTStartPageSectionIdentifierTitle(const std::optional<KRTIdentifierObject>& identifier) {
    const auto* look = startPageSectionLook(identifier);
    return look ? startPageLocalizedString(look->titleKey) : std::string();
}

outside::imaging::ImagePtr KRTStartPageSectionIdentifierIcon(const std::optional<KRTIdentifierObject>& identifier) {
    const auto* look = startPageSectionLook(identifier);
    if (!look) return nullptr;
    auto image = outside::imaging::systemSymbolImage(look->symbol);
    // A symbol without artwork on this desktop keeps its name, so a renderer can still draw it.
    if (!image) image = outside::imaging::makeSymbolImage(look->symbol, R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"/>)");
    // Comes after the fallback because it writes through the image pointer, so a system symbol and
    // a blank one both carry the section's localized title as their accessibility description.
    image->setAssociatedValue(KRTStartPageSectionIconAccessibilityDescriptionKey, startPageLocalizedString(look->titleKey));
    return image;
}

