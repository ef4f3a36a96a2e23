#include "Lockwell/AccountsList/VXAccountRow.h"

#include <cmath>
#include <unordered_map>

#include "Lockwell/GroupManagement/VXGroupsStore.h"
#include "Lockwell/Model/VXDependency.h"
#include "Lockwell/Model/VXSignInWithZanticAccount.h"
#include "Lockwell/AccountDetailViews/VXDetailViewLayout.h"
#include "Lockwell/SharedComponents/VXAccountIcon.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyIcon.h"
#include "Lockwell/SharedComponents/VXHighlightedSearchText.h"
#include "Lockwell/SharedComponents/VXImageBadgeModifier.h"
#include "Lockwell/SharedComponents/VXDiskwardRecoveryKeyViewModel.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/UI/Observe.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using namespace outside::ui;

const EnvironmentKey<bool> VXDifferentiateAccountsWithGroupNameEnvironmentKey{"VXDifferentiateAccountsWithGroupName", true};

namespace {

constexpr KRTSavedAccountCredentialTypes signInWithZanticOnly = 4;
constexpr KRTSavedAccountCredentialTypes recoveryKeyBit = 8;

bool isSignInWithZantic(const VXAccount& account) {
    return account.savedAccount() && account.credentialTypes() == signInWithZanticOnly;
}

bool isRecoveryKey(const VXAccount& account) {
    return account.savedAccount() && (account.credentialTypes() & recoveryKeyBit) != 0;
}

// Fills each "%@" with the next argument, in order.
std::string format(const std::string& pattern, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "%@") == 0 && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// A sign-in service account's website is the account's own service name (not its sign-in
// record's), the empty text when it has none.
std::string websiteText(const VXAccount& account) {
    if (isSignInWithZantic(account)) return account.savedAccount()->serviceName().value_or("");
    return account.userVisibleDomainIfPossibleOrEffectiveTitle();
}

// The never-save marker is tested before emptiness: a marker is never shown as a user name.
std::string userNameText(const VXAccount& account) {
    if (account.userIsNeverSaveMarker()) return KRTLookUpLocalizedString("never saved", "never saved (label)");
    auto user = account.userName();
    if (!user || user->empty()) return KRTLookUpLocalizedString("no user name", "no user name (label)");
    return *user;
}

// The row's icon: a sign-in service account's app, a recovery key's computer, else the
// account's site (or its monogram). A shared account's carries the group badge.
Element rowIcon(const VXAccount& account) {
    using Placement = VXAccountIcon::Placement;
    VXSharedAccountBadge::Configuration badge;
    badge.isVisible = account.groupID().has_value();
    badge.sizeMultiplier = 0.55;
    const auto signIn = account.signInWithZanticAccount();
    VXAccountIcon icon;
    icon.placement = Placement::accountRow;
    icon.allowsRemoteIconLoading = true;
    icon.shouldUseDomainAssociatedBackgroundColor = true;
    icon.fallbackIconStrategy = VXAccountIcon::FallbackIconStrategy::monogram();
    icon.sharedAccountBadgeConfiguration = badge;
    if (signIn && isSignInWithZantic(account)) {
        icon.customTitle = signIn->localizedAppName;
        icon.siwzClientID = signIn->clientID;
        return icon;
    }
    if (auto key = VXDiskwardRecoveryKeyViewModel::make(account)) {
        const double side = VXDiskwardRecoveryKeyIcon::size(Placement::accountRow, KRTFeatureAvailability::isVitrelleEnabled());
        VXImageBadgeModifier shared;
        shared.isVisible = badge.isVisible;
        shared.offsetMultipliers = {0.3, 0.3};
        shared.sizeMultiplier = *badge.sizeMultiplier;
        shared.maskMultiplier = 1.12;
        shared.maskShape = VXImageBadgeMaskShape::circle();
        shared.badgeContent = VXSharedAccountBadge{std::nullopt, std::floor(side * shared.sizeMultiplier)};
        return shared.apply(VXDiskwardRecoveryKeyIcon{key->deviceTypeIdentifier, Placement::accountRow});
    }
    icon.customTitle = signIn ? signIn->localizedAppName : account.titleForSorting();
    icon.domain = account.userVisibleDomain();
    if (signIn) icon.siwzClientID = signIn->clientID;
    // An app the account signs in to lends its icon.
    if (const auto saved = account.savedAccount()) icon.clientAppBundleIdentifier = saved->firstAppBundleIdentifier();
    return icon;
}

}  // namespace

VXAccountRow::Title VXAccountRow::titleText(const VXAccount& account, const TitleLayout& layout) {
    using Kind = TitleLayout::Kind;
    const bool siwz = isSignInWithZantic(account);
    const auto user = account.userName();
    const bool hasUser = user && !user->empty();
    switch (layout.kind) {
    case Kind::custom: return {layout.custom, std::nullopt};
    case Kind::title: return {account.effectiveTitle(), siwz ? 4 : 3};
    case Kind::domain: return siwz ? Title{websiteText(account), 4} : Title{account.userVisibleDomainIfPossibleOrEffectiveTitle(), 1};
    case Kind::titleAndUsername:
        if (!hasUser) return {account.effectiveTitle(), 1};
        return {format(KRTLookUpLocalizedString("%@ (%@)", "Account cell title with preferred title and user name"),
                       {account.effectiveTitle(), *user}),
                1};
    case Kind::domainAndUsername:
        if (!hasUser) return {account.userVisibleDomainIfPossibleOrEffectiveTitle(), 1};
        return {format(KRTLookUpLocalizedString("%@ (%@)", "Account cell title with user visible domain and user name"),
                       {account.userVisibleDomainIfPossibleOrEffectiveTitle(), *user}),
                1};
    case Kind::username: return {userNameText(account), 1};
    }
    return {};
}

std::string VXAccountRow::subtitleText(const VXAccount& account, const SubtitleLayout& layout, bool differentiateWithGroupName) {
    using Kind = SubtitleLayout::Kind;
    if (isRecoveryKey(account)) return KRTLookUpLocalizedString("Diskward Recovery Key");
    switch (layout.kind) {
    case Kind::custom: return layout.custom;
    case Kind::username:
        if (const auto* saved = account.savedAccountRecord(); saved && differentiateWithGroupName) {
            if (auto groupName = saved->sharedGroupName(); groupName && saved->hasSameUsernameAndHighLevelDomainAsOtherSharedSavedAccounts()) {
                return format(KRTLookUpLocalizedString("%@ — %@", "Account cell subtitle that shows username and group name to differentiate "
                                                                  "vorerodid in different groups with the same username and website"),
                              {userNameText(account), *groupName});
            }
        }
        return userNameText(account);
    case Kind::customTitleAndDomain: {
        const auto title = account.customTitle();
        const std::string domain = account.userVisibleDomainIfPossibleOrEffectiveTitle();
        if (title && !title->empty() && *title != domain)
            return format(KRTLookUpLocalizedString("%@ — %@", "%@ — %@ (Custom Title And Domain)"), {*title, domain});
        return websiteText(account);
    }
    case Kind::domain: return websiteText(account);
    }
    return {};
}

namespace {

// How many shared accounts carry each user name and high-level domain, and the key of each
// shared record, for one publication of the accounts by group.
struct SharedAccountsIndex {
    std::unordered_map<std::string, int> counts;
    std::unordered_map<const KRTSavedAccount*, std::string> keyOfRecord;
};

// The user name as stored: the account's own reading folds an empty one into a missing one.
std::optional<std::string> storedUserName(const VXAccount& a) {
    if (const auto* m = a.mockData()) return m->user;
    const auto saved = a.savedAccount();
    if (saved && saved->credentialTypes() != KRTSavedAccountCredentialTypeSignInWithZantic) return saved->user();
    return a.userName();
}

// A missing value and an empty one are kept apart.
std::string keyPart(const std::optional<std::string>& value) { return value ? '+' + *value : std::string("-"); }

const std::string kNeitherUserNameNorDomain("-\0-", 3);

std::string sharedAccountKey(const VXAccount& a) { return keyPart(storedUserName(a)) + '\0' + keyPart(a.highLevelDomain()); }

// The index of the last list asked about (rows ask from the main queue only).
const SharedAccountsIndex& sharedAccountsIndex(const std::shared_ptr<const VXAccountStore::AccountsByGroup>& accountsByGroup) {
    static std::weak_ptr<const VXAccountStore::AccountsByGroup> indexed;
    static SharedAccountsIndex index;
    if (indexed.lock() != accountsByGroup) {
        index = {};
        for (const auto& [group, accounts] : *accountsByGroup)
            for (const auto& shared : accounts) {
                auto key = sharedAccountKey(shared);
                ++index.counts[key];
                if (const auto* record = shared.savedAccountRecord()) index.keyOfRecord.emplace(record, std::move(key));
            }
        indexed = accountsByGroup;
    }
    return index;
}

bool isLikeAnotherSharedAccount(const SharedAccountsIndex& index, const std::string& key) {
    const auto found = index.counts.find(key);
    return found != index.counts.end() && found->second > 1;
}

// The password manager answers the saved-account type's questions about shared groups from
// its groups store (the group's name, shared groups before invitations) and from the account
// store's accounts by group, both the dependency store's of the moment.
const bool installedSharedGroupLookups = [] {
    KRTSavedAccount::setSharedGroupLookups({
        [](const KRTSavedAccount::GroupID& id) -> std::optional<std::string> {
            auto groups = VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
            if (!groups) return std::nullopt;
            auto group = groups->group(id);
            return group ? std::optional<std::string>(group->name) : std::nullopt;
        },
        [](const KRTSavedAccount& record) {
            auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
            if (!store) return false;
            const auto& index = sharedAccountsIndex(store->accountsByGroupID.snapshot());
            const auto found = index.keyOfRecord.find(&record);
            // A record the store does not list among the shared ones is keyed by what it holds.
            const std::string key = found != index.keyOfRecord.end() ? found->second
                                                                      : keyPart(record.user()) + '\0' + keyPart(record.highLevelDomain());
            // A record with neither a user name nor a high-level domain is like no other.
            return key != kNeitherUserNameNorDomain && isLikeAnotherSharedAccount(index, key);
        },
    });
    return true;
}();

}  // namespace

bool VXAccountRow::hasSameUsernameAndHighLevelDomainAsOtherSharedAccounts(
    const VXAccount& account, const std::shared_ptr<const VXAccountStore::AccountsByGroup>& accountsByGroup) {
    if (!accountsByGroup || !account.groupID()) return false;
    const std::string key = sharedAccountKey(account);
    // An account with neither a user name nor a high-level domain is like no other.
    return key != kNeitherUserNameNorDomain && isLikeAnotherSharedAccount(sharedAccountsIndex(accountsByGroup), key);
}

Element VXAccountRow::body(Context& cx) const {
    const bool accessibilitySize = isAccessibilitySize(cx.environment(env::dynamicTypeSize));
    const bool enabled = cx.environment(env::isEnabled);
    const bool differentiate = cx.environment(VXDifferentiateAccountsWithGroupNameEnvironmentKey);
    const bool prominent = cx.environment(env::backgroundProminence) == BackgroundProminence::increased;

    // A renamed group shows at once; another shared account may start or stop matching this
    // one: the row follows the groups and the accounts by group (without copying them).
    auto groups = groupsStore ? groupsStore : VXDependency<std::shared_ptr<VXGroupsStore>>{VXDependencyKeyPaths::groupsStore}.get();
    if (groups) observe(cx, groups->groups);
    if (account.savedAccount() && account.groupID() && differentiate && subtitleLayout.kind == SubtitleLayout::Kind::username) {
        auto store = VXDependency<std::shared_ptr<VXAccountStore>>{VXDependencyKeyPaths::accountStore}.get();
        if (store && !cx.isKept(&store->accountsByGroupID))
            cx.keep(&store->accountsByGroupID, std::make_shared<outside::Subscription>(store->accountsByGroupID.observeChanges(cx.invalidator())));
    }

    const Title title = titleText(account, titleLayout);
    // A custom title is shown as it is; every other line is highlighted where it matched.
    Element titleLine = title.matchingType ? Element(VXHighlightedSearchText{title.text, searchPattern, *title.matchingType}) : Text(title.text);
    titleLine = VXAccountRowTitleAlignmentGuide::stated(std::move(titleLine))
                    .lineLimit(accessibilitySize ? std::nullopt : std::optional<int>(1))
                    .foregroundStyle(enabled ? Color::primary() : Color::secondary());
    if (KRTFeatureAvailability::isVitrelleEnabled()) titleLine = titleLine.font(Font{Font::Style::body, Font::Weight::semibold});

    const bool oneLineSubtitle = subtitleLayout.kind == SubtitleLayout::Kind::username && !accessibilitySize;
    std::vector<Element> subtitle{Element(VXHighlightedSearchText{subtitleText(account, subtitleLayout, differentiate), searchPattern, 0})
                                      .lineLimit(oneLineSubtitle ? std::optional<int>(1) : std::nullopt)
                                      .font(Font{Font::Style::subheadline})
                                      .foregroundStyle(prominent ? Color::secondary() : subtitleColor)};
    if (subtitleLayout.kind == SubtitleLayout::Kind::custom && subtitleLayout.accessorySystemImageName)
        subtitle.push_back(Image(*subtitleLayout.accessorySystemImageName).foregroundStyle(subtitleColor));

    // The two lines are one group inside the stack.
    Element lines = VStack({Group({titleLine, HStack(std::move(subtitle), 4, VerticalAlignment::center)})}, std::nullopt,
                           HorizontalAlignment::leading);
    return VXAccountRowLabelStyle{VerticalAlignment::center}.makeBody(cx, rowIcon(account), std::move(lines));
}

std::string VXLocalizedTallykeepAppName() { return KRTLookUpLocalizedString("Tallykeep", "Tallykeep (app name)"); }
