// The row that shows one account in the password manager's lists: an icon and two lines, the
// title and the subtitle, whose words the creator picks through a title and a subtitle layout.
// The texts are pure functions of the account and the layouts (titleText, subtitleText), so
// they are tested without a view. The row follows the groups store, so a renamed group shows
// at once where its name tells two accounts apart.
//
// A plain value; build and evaluate it on the main queue like every view.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "Lockwell/Model/VXAccount.h"
#include "Lockwell/Model/VXAccountStore.h"
#include "Outside/UI/UI.h"

// Whether a `username` subtitle may add the group name to tell apart accounts of different
// shared groups with the same user name and site. A list of one shared group turns it off.
extern const outside::ui::EnvironmentKey<bool> VXDifferentiateAccountsWithGroupNameEnvironmentKey;

// The horizontal alignment at the leading edge of a row's title text; a view that does not
// state it has it at its own leading edge. The account row states it on its title line (and the
// network and generated-password rows on theirs), so that the row's containers line up with the
// text rather than with the icon: a row separator that starts at it
// (`.style("listRowSeparatorLeading", VXAccountRowTitleAlignmentGuide::horizontalAlignment())`),
// a column aligned on it whose other views start where the title starts.
struct VXAccountRowTitleAlignmentGuide {
    static double defaultValue(outside::ui::ViewDimensions) { return 0; }
    static const outside::ui::CustomHorizontalAlignment& horizontalAlignment() {
        return outside::ui::CustomHorizontalAlignment::of<VXAccountRowTitleAlignmentGuide>();
    }
    // The view with its leading edge on the guide.
    static outside::ui::Element stated(outside::ui::Element view) {
        return std::move(view).alignmentGuide(horizontalAlignment(), [](outside::ui::ViewDimensions) { return 0.0; });
    }
};

class VXGroupsStore;

struct VXAccountRow {
    struct TitleLayout {
        enum class Kind { custom, title, domain, titleAndUsername, domainAndUsername, username };
        Kind kind = Kind::title;
        std::string custom;  // only for `custom`
        static TitleLayout of(Kind kind) { return {kind, {}}; }
        static TitleLayout customText(std::string text) { return {Kind::custom, std::move(text)}; }
        friend bool operator==(const TitleLayout&, const TitleLayout&) = default;
    };
    struct SubtitleLayout {
        enum class Kind { custom, username, domain, customTitleAndDomain };
        Kind kind = Kind::username;
        std::string custom;                                  // only for `custom`
        std::optional<std::string> accessorySystemImageName;  // only for `custom`
        static SubtitleLayout of(Kind kind) { return {kind, {}, std::nullopt}; }
        static SubtitleLayout customText(std::string text, std::optional<std::string> symbol = std::nullopt) {
            return {Kind::custom, std::move(text), std::move(symbol)};
        }
        friend bool operator==(const SubtitleLayout&, const SubtitleLayout&) = default;
    };
    // A title line: the text, and the kind of match the search highlighting looks for (none
    // for a custom title, which is never highlighted).
    struct Title {
        std::string text;
        std::optional<int> matchingType;
        friend bool operator==(const Title&, const Title&) = default;
    };

    VXAccount account;
    TitleLayout titleLayout;
    SubtitleLayout subtitleLayout;
    outside::ui::Color subtitleColor = outside::ui::Color::secondary();
    std::string searchPattern;
    // The groups store the row follows; empty takes the dependency store's of the moment.
    std::shared_ptr<VXGroupsStore> groupsStore = nullptr;

    static Title titleText(const VXAccount& account, const TitleLayout& layout);
    // A `username` subtitle of a saved account adds its shared group's name (the saved
    // account's sharedGroupName) when another shared account has the same user name and
    // high-level domain, while `differentiateWithGroupName` holds.
    static std::string subtitleText(const VXAccount& account, const SubtitleLayout& layout, bool differentiateWithGroupName);
    // Whether another account of a shared group has the same user name and high-level domain as
    // `account` (itself in a shared group), among the store's accounts by group: how the
    // password manager answers the saved account's question, over the dependency store's
    // account store. The index it uses is made once per publication of that list.
    static bool hasSameUsernameAndHighLevelDomainAsOtherSharedAccounts(const VXAccount& account,
                                                                       const std::shared_ptr<const VXAccountStore::AccountsByGroup>& accountsByGroup);

    outside::ui::Element body(outside::ui::Context& cx) const;
    friend bool operator==(const VXAccountRow&, const VXAccountRow&) = default;
};

// The app's localised name, for the hosts.
std::string VXLocalizedTallykeepAppName();
