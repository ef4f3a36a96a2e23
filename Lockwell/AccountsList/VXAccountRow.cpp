#include "Lockwell/AccountsList/VXAccountRow.h"

#include "Lockwell/Model/VXSignInWithZanticAccount.h"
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

std::string websiteText(const VXAccount& account) {
    if (isSignInWithZantic(account)) {
        const auto& record = account.savedAccount()->signInWithZanticAccount();
        return record ? record->serviceName : std::string();
    }
    return account.userVisibleDomainIfPossibleOrEffectiveTitle();
}

// The never-save marker is tested before emptiness: a marker is never shown as a user name.
std::string userNameText(const VXAccount& account) {
    if (account.userIsNeverSaveMarker()) return KRTLookUpLocalizedString("never saved", "never saved (label)");
    auto user = account.userName();
    if (!user || user->empty()) return KRTLookUpLocalizedString("no user name", "no user name (label)");
    return *user;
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

std::string VXAccountRow::subtitleText(const VXAccount& account, const SubtitleLayout& layout, bool /*differentiateWithGroupName*/) {
    using Kind = SubtitleLayout::Kind;
    if (isRecoveryKey(account)) return KRTLookUpLocalizedString("Diskward Recovery Key");
    switch (layout.kind) {
    case Kind::custom: return layout.custom;
    // The store keeps no group names yet, so there is nothing to tell two groups' accounts
    // apart by; the user name stands alone.
    case Kind::username: return userNameText(account);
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

Element VXAccountRow::body(Context& cx) const {
    const bool accessibilitySize = isAccessibilitySize(cx.environment(env::dynamicTypeSize));
    const bool enabled = cx.environment(env::isEnabled);
    const bool differentiate = cx.environment(VXDifferentiateAccountsWithGroupNameEnvironmentKey);

    const Title title = titleText(account, titleLayout);
    Element titleLine = Text(title.text)
                            .lineLimit(accessibilitySize ? std::nullopt : std::optional<int>(1))
                            .foregroundStyle(enabled ? Color::primary() : Color::secondary());
    if (title.matchingType) titleLine = titleLine.accessibilityIdentifier("AccountItem");

    const bool oneLineSubtitle = subtitleLayout.kind == SubtitleLayout::Kind::username && !accessibilitySize;
    Font subheadline;
    subheadline.style = Font::Style::subheadline;
    std::vector<Element> subtitle{Text(subtitleText(account, subtitleLayout, differentiate))
                                      .lineLimit(oneLineSubtitle ? std::optional<int>(1) : std::nullopt)
                                      .font(subheadline)
                                      .foregroundStyle(subtitleColor)
                                      .accessibilityIdentifier("AccountItem")};
    if (subtitleLayout.kind == SubtitleLayout::Kind::custom && subtitleLayout.accessorySystemImageName)
        subtitle.push_back(Image(*subtitleLayout.accessorySystemImageName).foregroundStyle(subtitleColor));

    Element icon = Image(account.groupID() ? "person.2.fill" : "key.fill").frame(24, 24);
    return HStack({icon, VStack({titleLine, HStack(std::move(subtitle), 4)}, std::nullopt, HorizontalAlignment::leading)}, 8);
}

std::string VXLocalizedTallykeepAppName() { return KRTLookUpLocalizedString("Tallykeep", "Tallykeep (app name)"); }
