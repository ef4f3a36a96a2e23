/*
 * Checks the sections, banners and customization items of the start page: the titles and icons
 * known for an identifier, what each factory fills in, and how the objects compare and describe
 * themselves. Sections take an identifier that may be a string, a host's own object or absent, and
 * a title can be looked up from it when none is passed. Equality is looser than identity, so tests
 * compare dereferenced objects and use pointers only where the same object must come back. The
 * switch for Resume Browsing is shared, so the test that turns it off also turns it on again.
 */
#include <gtest/gtest.h>

#include "Outside/Imaging/SymbolImages.h"
#include "Outside/Marrowin/Support/KRTSharedFeatureAvailability.h"
#include "Outside/Velloway/StartPage/KRTStartPageSectionIdentifiers.h"
#include "Panemoor/StartPage/KRTStartPageCustomizationItem.h"
#include "Panemoor/StartPage/KRTStartPageSection.h"

namespace {

using SectionItems = KRTStartPageSection::ItemIdentifiers;

// Keeps two cases apart in the output: "(none)" is a missing image, "(no name)" is an image that
// carries no symbol name.
std::string startPageSymbolName(const outside::imaging::ImagePtr& image) {
    return image ? outside::imaging::symbolNameOfImage(*image).value_or("(no name)") : "(none)";
}

TEST(StartPageSectionTest, KnownIdentifiersHaveATitleAndAnIconAndOthersNeither) {
    // Resume Browsing has a title and an icon only while this switch is on, so it must be set
    // before the table is checked.
    KRTSharedFeatureAvailability::setResumeBrowsingEnabled(true);
    struct Case {
        std::optional<std::string> identifier;
        const char* title;
        const char* symbol;
    } cases[] = {
        {KRTStartPageSectionCloudTabs, "Nimbra Tabs", "nimbra"},
        {KRTStartPageSectionFavorites, "Favorites", "star"},
        {KRTStartPageSectionFrequentlyVisited, "Frequently Visited", "clock"},
        {KRTStartPageSectionPrivacyReport, "Privacy Report", "shield.lefthalf.fill"},
        {KRTStartPageSectionReadingList, "Reading List", "eyeglasses"},
        {KRTStartPageSectionQuillaSuggestions, "Quilla Suggestions", "quilla"},
        {KRTStartPageSectionHighlights, "Shared Links", "link"},
        {KRTStartPageSectionSuggestions, "Suggestions", "globe.badge.sparkles"},
        {KRTStartPageSectionRecentlyClosedTabs, "Recently Closed Tabs", "square.on.square"},
        {KRTStartPageSectionTabGroupFavorites, "Tab Group Favorites", "star.square.on.square"},
        {KRTStartPageSectionResumeBrowsing, "Recently Viewed", "square.horizontal.stack"},
        {"SomethingElse", "", "(none)"},
        {std::nullopt, "", "(none)"},
    };
    for (const auto& c : cases) {
        const auto label = c.identifier.value_or("(no identifier)");
        EXPECT_EQ(KRTStartPageSectionIdentifierTitle(c.identifier), c.title) << label;
        const auto icon = KRTStartPageSectionIdentifierIcon(c.identifier);
        EXPECT_EQ(startPageSymbolName(icon), c.symbol) << label;
        // The icon carries its own accessibility text, which has to match the title of the
        // section.
        if (icon) EXPECT_EQ(*icon->associatedValue<std::string>(KRTStartPageSectionIconAccessibilityDescriptionKey), c.title) << label;
        auto item = KRTStartPageCustomizationItem::itemWithIdentifier(c.identifier, true);
        // An item is made exactly when the identifier has a title; the expression tests whether
        // the first character of the title is the terminator.
        EXPECT_EQ(item != nullptr, *c.title != '\0') << label;
    }
    // With the switch off, the identifier is treated like an unknown one: empty title, no icon, no
    // item.
    KRTSharedFeatureAvailability::setResumeBrowsingEnabled(false);
    EXPECT_EQ(KRTStartPageSectionIdentifierTitle(KRTStartPageSectionResumeBrowsing), "");
    EXPECT_FALSE(KRTStartPageSectionIdentifierIcon(KRTStartPageSectionResumeBrowsing));
    EXPECT_FALSE(KRTStartPageCustomizationItem::itemWithIdentifier(KRTStartPageSectionResumeBrowsing, true));
    // The switch outlives the test, so it is put back to the value set at the start.
    KRTSharedFeatureAvailability::setResumeBrowsingEnabled(true);
}

TEST(StartPageSectionTest, TheSupplementaryItemFollowsTheItemsOnlyWhenThereIsRoom) {
    auto more = KRTAction::actionWithTitle("More", nullptr, std::string("more"), nullptr);
    auto section = KRTStartPageSection::iconSectionWithIdentifier(KRTStartPageSectionFavorites, {}, nullptr, more, {"a", "b", "c"}, nullptr);
    EXPECT_EQ(section->title(), "Favorites");
    // Three items and the "More" action count as four.
    EXPECT_EQ(section->effectiveItemIdentifiersCount(), 4u);
    EXPECT_TRUE(section->effectiveItemIdentifiersWithMaximumCount(0).empty());
    // A limit of 3 is filled by the items themselves, so the action is left out and does not push
    // an item aside. With a limit of 5 there is room and it comes last, at index 3.
    EXPECT_EQ(section->effectiveItemIdentifiersWithMaximumCount(3), (SectionItems{"a", "b", "c"}));
    EXPECT_EQ(section->effectiveItemIdentifiersWithMaximumCount(2), (SectionItems{"a", "b"}));
    auto five = section->effectiveItemIdentifiersWithMaximumCount(5);
    ASSERT_EQ(five.size(), 4u);
    const auto* supplementary = std::get_if<std::shared_ptr<KRTStartPageSectionSupplementaryItemIdentifier>>(&five[3]);
    // Checks both that the entry is of the supplementary kind and that its pointer is not null
    // before it is used.
    ASSERT_TRUE(supplementary && *supplementary);
    EXPECT_EQ((*supplementary)->identifier(), "more");
    // Two identifiers made separately for one action are equal.
    EXPECT_EQ(**supplementary, *KRTStartPageSectionSupplementaryItemIdentifier::identifierForAction(more));

    auto none1 = KRTStartPageSectionSupplementaryItemIdentifier::identifierForAction(nullptr);
    auto none2 = KRTStartPageSectionSupplementaryItemIdentifier::identifierForAction(nullptr);
    // Without an action there is nothing to compare by, so such an identifier equals itself only.
    EXPECT_FALSE(*none1 == *none2);
    EXPECT_TRUE(*none1 == *none1);
}

TEST(StartPageSectionTest, FactoriesSetTheirKindItemsAndRowCounts) {
    auto action = KRTAction::actionWithTitle("Show All", nullptr, std::nullopt, nullptr);
    auto banner = KRTStartPageBanner::bannerWithTitle(std::string("Hello"), std::string("World"), nullptr);
    // Later checks pick entries by position: 1 is the separator, 5 the card and 11 the banner.
    // Adding or moving a row means changing those indexes. A title passed to the factory is used
    // as given, and the rows without one show the title known for their identifier, or an empty
    // one.
    struct Case {
        const char* what;
        std::shared_ptr<KRTStartPageSection> section;
        std::int64_t itemType;
        SectionItems items;
        std::int64_t rows;
        std::string title;
    } cases[] = {
        {"heading", KRTStartPageSection::headingSectionWithIdentifier("h", "Heading"), 0, {}, 2, "Heading"},
        {"separator", KRTStartPageSection::separatorSectionWithIdentifier("s"), 0, {}, 2, ""},
        {"footer", KRTStartPageSection::footerSectionWithIdentifier("f", action), 1, {"f"}, 2, ""},
        {"onboarding of three", KRTStartPageSection::onboardingSectionWithIdentifier("o", {"x", "y", "z"}), 8, {"x"}, 2, ""},
        {"onboarding of none", KRTStartPageSection::onboardingSectionWithIdentifier("o", {}), 8, {}, 2, ""},
        {"card", KRTStartPageSection::cardSectionWithIdentifier(KRTStartPageSectionReadingList, {}, nullptr, {"r"}, nullptr), 3, {"r"}, 3,
         "Reading List"},
        {"rich link", KRTStartPageSection::attributedRichLinkSectionWithIdentifier("l", "Links", {}, nullptr, {}, nullptr), 4, {}, 2, "Links"},
        {"list", KRTStartPageSection::listSectionWithIdentifier("l", "List", {}, nullptr, {}, nullptr), 5, {}, 2, "List"},
        {"square", KRTStartPageSection::squareSectionWithIdentifier(KRTStartPageSectionCloudTabs, {}, nullptr, {}, nullptr), 6, {}, 2, "Nimbra Tabs"},
        {"mini card", KRTStartPageSection::miniSiteCardSectionWithIdentifier("m", "Mini", {}, nullptr, {}, nullptr), 7, {}, 2, "Mini"},
        {"view", KRTStartPageSection::viewSectionWithIdentifier("v", "View", {action}, nullptr), 9, {"v"}, 2, "View"},
        {"banner", KRTStartPageSection::bannerSectionWithIdentifier(KRTStartPageSectionPrivacyReport, banner), 0, {banner}, 2, "Privacy Report"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.section->itemType(), c.itemType) << c.what;
        // Footer and view sections list their own identifier as the single item, and a banner
        // section lists its banner. Onboarding keeps the first of its identifiers, so {"x", "y",
        // "z"} becomes {"x"} and an empty list stays empty.
        EXPECT_EQ(c.section->itemIdentifiers(), c.items) << c.what;
        // The card section starts with 3 rows and the other kinds here with 2.
        EXPECT_EQ(c.section->numberOfRowsVisibleWhenCollapsedInCompactWidth(), c.rows) << c.what;
        EXPECT_EQ(c.section->title(), c.title) << c.what;
    }
    EXPECT_TRUE(cases[1].section->showsTopSeparator());
    // The banner given to the banner factory is the content of the section; banner() is a separate
    // field and stays empty.
    EXPECT_EQ(cases[11].section->contentBanner(), banner);
    EXPECT_FALSE(cases[11].section->banner());
    // The row count is only a starting value and can be changed on a finished section.
    cases[5].section->setNumberOfRowsVisibleWhenCollapsedInCompactWidth(1);
    EXPECT_EQ(cases[5].section->numberOfRowsVisibleWhenCollapsedInCompactWidth(), 1);
}

TEST(StartPageSectionTest, SectionsAndBannersCompareByWhatTheyShow) {
    auto a = KRTStartPageSection::listSectionWithIdentifier("id", "Title", {}, nullptr, {"one"}, nullptr);
    auto b = KRTStartPageSection::cardSectionWithIdentifier("id", "Title", {}, nullptr, {"two", "three"}, nullptr);
    auto c = KRTStartPageSection::listSectionWithIdentifier("id", "Other", {}, nullptr, {"one"}, nullptr);
    // Kind and items take no part: a list with one item equals a card with two, as identifier and
    // title agree. The hash has to agree too. Changing only the title makes c unequal.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(*a == *c);

    int dismissed = 0;
    auto plain = KRTStartPageBanner::bannerWithTitle(std::string("T"), std::string("M"), [&] { ++dismissed; });
    EXPECT_EQ(plain->contentVariant(), 0);
    EXPECT_FALSE(plain->image());
    // The callable given to this factory becomes the action of the banner and not its dismiss
    // handler, whatever the counter is called.
    EXPECT_FALSE(plain->dismissHandler());
    ASSERT_TRUE(plain->action());
    plain->action()();
    EXPECT_EQ(dismissed, 1);
    auto withImage = KRTStartPageBanner::bannerWithImage(outside::imaging::systemSymbolImage("star"), std::string("T"), std::string("M"), false,
                                                         nullptr);
    // One banner has an image and no action, the other an action and no image, and still they are
    // equal.
    EXPECT_EQ(*plain, *withImage);
    EXPECT_EQ(plain->hash(), withImage->hash());
    auto interactive = KRTStartPageBanner::bannerWithImage(nullptr, std::string("T"), std::string("M"), true, nullptr);
    // Here the flag passed after the message is true, and that does count.
    EXPECT_FALSE(*plain == *interactive);

    // Cuts off everything before the first semicolon, so the expectations cover the listed fields
    // only. A description without a semicolon would make substr throw.
    const auto described = [](const std::shared_ptr<KRTStartPageBanner>& banner) {
        auto text = banner->description();
        return text.substr(text.find(';'));
    };
    EXPECT_EQ(described(plain), "; image = (null); title = T; message = M; appearanceName = (null)>");
    // The kinds of banner do not share one layout: separators and the closing bracket differ, so
    // each expected text is spelled out in full.
    EXPECT_EQ(described(KRTStartPageBanner::privacyReportBannerWithNumberOfTrackers(12, true, nullptr, nullptr)), "; numberOfTrackers = 12");
    EXPECT_EQ(described(KRTStartPageBanner::privateBrowsingPersistentModule()), "; >");
    // State 0 is written as "expanded". The persistent module checked further down reports state
    // 1.
    EXPECT_EQ(described(KRTStartPageBanner::privateBrowsingExplanationBannerWithState(0, {}, nullptr)), "; explanationItems = (); state = expanded>");
    auto buttons = KRTStartPageBanner::bannerWithTitle(std::string("T"), std::make_shared<outside::AttributedString>("Body"), std::string("Yes"),
                                                       std::string("No"), nullptr, nullptr);
    EXPECT_EQ(buttons->contentVariant(), 6);
    // The attributed message appears as its plain text.
    EXPECT_EQ(described(buttons), "; title = T, message = Body, primaryButton = Yes, secondaryButton = No");
    EXPECT_EQ(KRTStartPageBanner::privateBrowsingPersistentModule()->privateBrowsingExplanationState(), 1);
    EXPECT_EQ(KRTStartPageBanner::hushroutePromptBannerWithImage(nullptr, std::nullopt, std::nullopt, nullptr)->contentVariant(), 3);
}

// A host's own object that names a section.
struct HostSectionName {
    int number;
    bool operator==(const HostSectionName&) const = default;
    std::string description() const { return "host section " + std::to_string(number); }
};

}  // namespace

// A specialization of std::hash cannot be written inside the unnamed namespace, so that is closed
// here and opened again below. It must come before the first use that needs the hash.
template <>
struct std::hash<HostSectionName> {
    std::size_t operator()(const HostSectionName& name) const { return std::hash<int>{}(name.number); }
};

namespace {

// Any object of the host may name a section or a row: it is kept as given, compared by its own
// equality (never equal to a string), described as it describes itself, and knows no title.
TEST(StartPageSectionTest, AHostsOwnObjectNamesSectionsAndRows) {
    auto action = KRTAction::actionWithTitle("Show All", nullptr, std::nullopt, nullptr);
    auto seven = KRTStartPageSection::footerSectionWithIdentifier(HostSectionName{7}, action);
    ASSERT_TRUE(seven->identifier());
    // Asks for the stored object by its type, which must be the one it was put in with.
    ASSERT_TRUE(seven->identifier()->as<HostSectionName>());
    EXPECT_EQ(seven->identifier()->as<HostSectionName>()->number, 7);
    EXPECT_EQ(seven->itemIdentifiers(), (SectionItems{HostSectionName{7}}));
    // The action of a footer does not count for equality or hash; the two sections agree by their
    // identifier.
    EXPECT_EQ(*seven, *KRTStartPageSection::footerSectionWithIdentifier(HostSectionName{7}, nullptr));
    EXPECT_EQ(seven->hash(), KRTStartPageSection::footerSectionWithIdentifier(HostSectionName{7}, nullptr)->hash());
    EXPECT_FALSE(*seven == *KRTStartPageSection::footerSectionWithIdentifier(HostSectionName{8}, action));
    // The string "7" and the object with number 7 stay different, though both hold a seven.
    EXPECT_FALSE(*seven == *KRTStartPageSection::footerSectionWithIdentifier("7", action));
    EXPECT_FALSE(*KRTStartPageSection::separatorSectionWithIdentifier(std::nullopt) == *seven);
    // Two sections without an identifier are equal, unlike two supplementary identifiers without
    // an action.
    EXPECT_EQ(*KRTStartPageSection::separatorSectionWithIdentifier(std::nullopt), *KRTStartPageSection::separatorSectionWithIdentifier(std::nullopt));
    const auto text = seven->description();
    // The title is empty because a host's object has none to look up. The item follows on a line
    // of its own after a tab, again in the object's own words.
    EXPECT_NE(text.find("; identifier = host section 7; title = ;"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\thost section 7"), std::string::npos) << text;

    EXPECT_EQ(KRTStartPageSectionIdentifierTitle(HostSectionName{7}), "");
    EXPECT_FALSE(KRTStartPageSectionIdentifierIcon(HostSectionName{7}));
    EXPECT_EQ(KRTStartPageSection::cardSectionWithIdentifier(HostSectionName{7}, {}, nullptr, {}, nullptr)->title(), "");
    // The short form needs a known title, so it makes no item here. The form below passes the
    // title "Mine" itself and succeeds.
    EXPECT_FALSE(KRTStartPageCustomizationItem::itemWithIdentifier(HostSectionName{7}, true));
    // The item is created disabled and then asked for an enabled one, which is why the description
    // ends in "enabled = YES".
    auto row = KRTStartPageCustomizationItem::itemWithIdentifier(HostSectionName{7}, "Mine", nullptr, false)->itemWithEnabled(true);
    EXPECT_EQ(row->identifier(), KRTIdentifierObject(HostSectionName{7}));
    const auto rowText = row->description();
    EXPECT_EQ(rowText.substr(rowText.find(';')), "; identifier = host section 7; title = Mine; enabled = YES>");
}

TEST(StartPageSectionTest, DescriptionsListTheSectionThenItsItems) {
    auto banner = KRTStartPageBanner::bannerWithTitle(std::string("T"), std::string("M"), nullptr);
    auto section = KRTStartPageSection::bannerSectionWithIdentifier("id", "Title", banner);
    const auto text = section->description();
    const auto bannerText = banner->description();
    // The banner text is expected twice because the section holds the banner both as its content
    // and as its only item.
    EXPECT_EQ(text.substr(text.find(';')), "; identifier = id; title = Title; numberOfRowsVisibleWhenCollapsed = 2>\n\t" + bannerText + "\n\t" + bannerText);

    auto item = KRTStartPageCustomizationItem::itemWithIdentifier(KRTStartPageSectionFavorites, false);
    ASSERT_TRUE(item);
    // Works from an item created with false and must carry over its title and the very same icon
    // object, changing only the enabled state.
    auto on = item->itemWithEnabled(true);
    EXPECT_EQ(on->title(), "Favorites");
    EXPECT_EQ(on->icon(), item->icon());
    const auto itemText = on->description();
    EXPECT_EQ(itemText.substr(itemText.find(';')), "; identifier = Favorites; title = Favorites; enabled = YES>");
}

}  // namespace
