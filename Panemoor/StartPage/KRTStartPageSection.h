// One section of the start page as the browser describes it to its start page views: its
// identifier and title, its actions, the identifiers of its items and the kind of item it
// shows, how many rows it shows collapsed, an optional banner, and the host's block that
// configures its item views (opaque here: stored and handed back unchanged).
//
// Also: the identifier of the extra item a section with a supplementary action appends, and
// the localized title and icon of each known section identifier.
//
// Immutable but for the settable fields; made and used on the main queue.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Outside/Imaging/Image.h"
#include "Panemoor/ForYou/KRTAction.h"
#include "Panemoor/StartPage/KRTIdentifierObject.h"
#include "Panemoor/StartPage/KRTStartPageBanner.h"

// The item appended after a section's own items when it has a supplementary action, named by
// that action's identifier.
class KRTStartPageSectionSupplementaryItemIdentifier {
public:
    // No action: an identifier without identifier, equal to nothing but itself.
    static std::shared_ptr<KRTStartPageSectionSupplementaryItemIdentifier> identifierForAction(const std::shared_ptr<KRTAction>& action);

    const std::optional<std::string>& identifier() const { return identifier_; }
    bool isEqual(const KRTStartPageSectionSupplementaryItemIdentifier& other) const {
        return this == &other || (identifier_ && identifier_ == other.identifier_);
    }
    friend bool operator==(const KRTStartPageSectionSupplementaryItemIdentifier& a, const KRTStartPageSectionSupplementaryItemIdentifier& b) {
        return a.isEqual(b);
    }
    std::size_t hash() const { return identifier_ ? std::hash<std::string>{}(*identifier_) : 0; }

private:
    std::optional<std::string> identifier_;
};

// An item of a section: a host's identifier (a string or any object of its own), a banner, or
// a supplementary item.
using KRTStartPageSectionItemIdentifier =
    std::variant<KRTIdentifierObject, std::shared_ptr<KRTStartPageBanner>, std::shared_ptr<KRTStartPageSectionSupplementaryItemIdentifier>>;

// The host's item-configuration block: told an item and the view it is shown in.
using KRTStartPageSectionConfigurationProvider = std::function<void(const KRTStartPageSectionItemIdentifier& item, std::any& itemView)>;

// The kinds of item a section shows; the host chooses item views by them.
enum class KRTStartPageSectionItemType : std::int64_t {
    None = 0,  // heading, separator, action and banner sections
    Footer = 1,
    Icon = 2,
    Card = 3,
    AttributedRichLink = 4,
    List = 5,
    Square = 6,
    MiniSiteCard = 7,
    Onboarding = 8,
    View = 9,
};

class KRTStartPageSection {
public:
    using Actions = std::vector<std::shared_ptr<KRTAction>>;
    using ItemIdentifiers = std::vector<KRTStartPageSectionItemIdentifier>;
    using BannerPtr = std::shared_ptr<KRTStartPageBanner>;
    // Any object of the host, normally one of the section identifier strings; held, not copied.
    using Identifier = std::optional<KRTIdentifierObject>;
    using Provider = KRTStartPageSectionConfigurationProvider;

    // The designated initializer: title, actions and items copied; row counts 2 and 0.
    KRTStartPageSection(Identifier identifier, std::string title, Actions actions, BannerPtr banner, std::int64_t itemType,
                        ItemIdentifiers itemIdentifiers, Provider configurationProvider);

    static std::shared_ptr<KRTStartPageSection> headingSectionWithIdentifier(Identifier identifier, std::string title);
    static std::shared_ptr<KRTStartPageSection> separatorSectionWithIdentifier(Identifier identifier);
    static std::shared_ptr<KRTStartPageSection> actionSectionWithIdentifier(Identifier identifier, Actions actions);
    static std::shared_ptr<KRTStartPageSection> bannerSectionWithIdentifier(Identifier identifier, std::string title, BannerPtr banner);
    static std::shared_ptr<KRTStartPageSection> bannerSectionWithIdentifier(Identifier identifier, BannerPtr banner);
    static std::shared_ptr<KRTStartPageSection> footerSectionWithIdentifier(Identifier identifier, std::shared_ptr<KRTAction> action);
    static std::shared_ptr<KRTStartPageSection> onboardingSectionWithIdentifier(Identifier identifier, const ItemIdentifiers& items);
    static std::shared_ptr<KRTStartPageSection> iconSectionWithIdentifier(Identifier identifier, std::string title, Actions actions,
                                                                          BannerPtr banner, std::shared_ptr<KRTAction> supplementaryAction,
                                                                          ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> iconSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                                          std::shared_ptr<KRTAction> supplementaryAction,
                                                                          ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> cardSectionWithIdentifier(Identifier identifier, std::string title, Actions actions,
                                                                          BannerPtr banner, ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> cardSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                                          ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> attributedRichLinkSectionWithIdentifier(Identifier identifier, std::string title, Actions actions,
                                                                                        BannerPtr banner, ItemIdentifiers identifiers,
                                                                                        Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> attributedRichLinkSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                                                        ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> listSectionWithIdentifier(Identifier identifier, std::string title, Actions actions,
                                                                          BannerPtr banner, ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> listSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                                          ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> squareSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                                            ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> miniSiteCardSectionWithIdentifier(Identifier identifier, std::string title, Actions actions,
                                                                                  BannerPtr banner, ItemIdentifiers identifiers,
                                                                                  Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> miniSiteCardSectionWithIdentifier(Identifier identifier, Actions actions, BannerPtr banner,
                                                                                  ItemIdentifiers identifiers, Provider configurationProvider);
    static std::shared_ptr<KRTStartPageSection> viewSectionWithIdentifier(Identifier identifier, std::string title, Actions actions,
                                                                          Provider configurationProvider);

    // The first `maximumCount` items, then the supplementary item when there is room left.
    ItemIdentifiers effectiveItemIdentifiersWithMaximumCount(std::size_t maximumCount) const;
    // The items, plus one with a supplementary action; no limit.
    std::size_t effectiveItemIdentifiersCount() const;

    const Provider& configurationProvider() const { return configurationProvider_; }
    // The same block, by the kind of item it configures; none checks the item type.
    const Provider& siteIconConfigurationProvider() const { return configurationProvider_; }
    const Provider& siteCardConfigurationProvider() const { return configurationProvider_; }
    const Provider& attributedRichLinkConfigurationProvider() const { return configurationProvider_; }
    const Provider& siteRowConfigurationProvider() const { return configurationProvider_; }
    const Provider& squareConfigurationProvider() const { return configurationProvider_; }
    const Provider& miniSiteCardConfigurationProvider() const { return configurationProvider_; }
    const Provider& viewConfigurationProvider() const { return configurationProvider_; }

    bool usesLargeTitle() const { return usesLargeTitle_; }
    void setUsesLargeTitle(bool value) { usesLargeTitle_ = value; }
    bool showsTopSeparator() const { return showsTopSeparator_; }
    void setShowsTopSeparator(bool value) { showsTopSeparator_ = value; }
    bool expandsModally() const { return expandsModally_; }
    void setExpandsModally(bool value) { expandsModally_ = value; }
    bool supportsPagination() const { return supportsPagination_; }
    void setSupportsPagination(bool value) { supportsPagination_ = value; }
    const Identifier& identifier() const { return identifier_; }
    const std::string& title() const { return title_; }
    const outside::imaging::ImagePtr& icon() const { return icon_; }
    void setIcon(outside::imaging::ImagePtr icon) { icon_ = std::move(icon); }
    const Actions& actions() const { return actions_; }
    const std::shared_ptr<KRTAction>& supplementaryAction() const { return supplementaryAction_; }
    const BannerPtr& banner() const { return banner_; }
    const ItemIdentifiers& itemIdentifiers() const { return itemIdentifiers_; }
    std::int64_t numberOfRowsVisibleWhenCollapsed() const { return numberOfRowsVisibleWhenCollapsed_; }
    void setNumberOfRowsVisibleWhenCollapsed(std::int64_t rows) { numberOfRowsVisibleWhenCollapsed_ = rows; }
    // The compact-width value when it is not 0, else the regular one.
    std::int64_t numberOfRowsVisibleWhenCollapsedInCompactWidth() const {
        return numberOfRowsVisibleWhenCollapsedInCompactWidth_ ? numberOfRowsVisibleWhenCollapsedInCompactWidth_ : numberOfRowsVisibleWhenCollapsed_;
    }
    void setNumberOfRowsVisibleWhenCollapsedInCompactWidth(std::int64_t rows) { numberOfRowsVisibleWhenCollapsedInCompactWidth_ = rows; }
    std::int64_t maximumNumberOfPages() const { return maximumNumberOfPages_; }
    void setMaximumNumberOfPages(std::int64_t pages) { maximumNumberOfPages_ = pages; }
    std::int64_t itemType() const { return itemType_; }
    const BannerPtr& contentBanner() const { return contentBanner_; }

    // Identifier and title; nothing else plays a part.
    bool isEqual(const KRTStartPageSection& other) const { return this == &other || (identifier_ == other.identifier_ && title_ == other.title_); }
    friend bool operator==(const KRTStartPageSection& a, const KRTStartPageSection& b) { return a.isEqual(b); }
    std::size_t hash() const;
    std::string description() const;

private:
    Provider configurationProvider_;
    bool usesLargeTitle_ = false;
    bool showsTopSeparator_ = false;
    bool expandsModally_ = false;
    bool supportsPagination_ = false;
    Identifier identifier_;
    std::string title_;
    outside::imaging::ImagePtr icon_;
    Actions actions_;
    std::shared_ptr<KRTAction> supplementaryAction_;
    BannerPtr banner_;
    ItemIdentifiers itemIdentifiers_;
    std::int64_t numberOfRowsVisibleWhenCollapsed_ = 2;
    std::int64_t numberOfRowsVisibleWhenCollapsedInCompactWidth_ = 0;
    std::int64_t maximumNumberOfPages_ = 0;
    std::int64_t itemType_ = 0;
    BannerPtr contentBanner_;
};

// The start page's text for `key` (its English text) from the "StartPage" string table of the
// Panemoor bundle, in the user's languages (through KRTLocalizedString); `key` itself when no
// table has it.
std::string startPageLocalizedString(const char* key);

// The localized title of a known section identifier; "" for any other (and for resume
// browsing while KRTSharedFeatureAvailability::isResumeBrowsingEnabled() is off).
std::string KRTStartPageSectionIdentifierTitle(const std::optional<KRTIdentifierObject>& identifier);
// The symbol image of a known section identifier, described by its title; none for any other.
outside::imaging::ImagePtr KRTStartPageSectionIdentifierIcon(const std::optional<KRTIdentifierObject>& identifier);

// The key under which a section icon keeps its accessibility description (a std::string).
inline constexpr const char* KRTStartPageSectionIconAccessibilityDescriptionKey = "KRTAccessibilityDescription";
