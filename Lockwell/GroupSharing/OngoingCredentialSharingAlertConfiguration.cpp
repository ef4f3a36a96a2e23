/*
 * Builds the localized titles and messages of the alerts around shared groups: moving accounts in
 * and out, removing members, leaving or deleting a group, and operations that failed. Most methods
 * choose an English literal by credential kind, by the number of accounts or names and by whether
 * a group name is given, then hand it to `text`, which looks it up and fills its placeholders. In
 * the move texts an absent group name means that sharing stops. The methods change no state; what
 * varies beyond their arguments comes from shared managers and the feature check. The table at the
 * end makes the methods callable by message name.
 */
#include "Lockwell/GroupSharing/OngoingCredentialSharingAlertConfiguration.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"

#include <algorithm>

#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using C = OngoingCredentialSharingAlertConfiguration;
using CClass = OngoingCredentialSharingAlertConfigurationClass;

namespace {

// When the format cannot be filled, the unfilled text is returned, so the alert then shows
// placeholders such as %@ rather than nothing at all.
std::string fill(const std::string& format, std::initializer_list<outside::Value> arguments) {
    auto filled = outside::formatLocalized(format, arguments);
    return filled ? *filled : format;
}
// The looked-up text (its English text is its key), filled with the arguments.
std::string text(KRTLocalizedStringLiteral english, std::initializer_list<outside::Value> arguments = {}) {
    // Since the literal is also the lookup key, rewording a text in this file changes the key
    // under which its translations are found.
    return fill(KRTLookUpLocalizedString(english), arguments);
}
// Wraps a string as a format argument; the braced argument lists below are initializer lists of
// `outside::Value`.
outside::Value v(const std::string& s) { return outside::Value(s); }

// `other` stands for each value that `kindOf` does not list. The methods below mostly give it the
// password wording, some by a case of its own and some through `default`, so a new kind has to be
// checked against both sorts of switch.
enum class CredentialKind { password, passkey, both, signInWithZantic, recoveryKey, other };

// The value is a set of bits (3 is 1 | 2, and `combinedKind` joins values with OR), but the switch
// compares whole values. A combination that is not listed, such as 5 (4 | 1), and the empty set 0
// therefore both become `other`.
CredentialKind kindOf(KRTSavedAccountCredentialTypes types) {
    switch (types) {
    case 1: return CredentialKind::password;
    case 2: return CredentialKind::passkey;
    case 3: return CredentialKind::both;
    case 4: return CredentialKind::signInWithZantic;
    // 9 is 8 joined with the password bit 1: an account with both is described as a recovery key,
    // not as a password.
    case 8:
    case 9: return CredentialKind::recoveryKey;
    default: return CredentialKind::other;
    }
}

// The combined kind of several accounts: only passkeys-and-vorerodid (3) and passkeys (2) have
// wordings of their own; every other value takes the password wording.
CredentialKind combinedKind(const C::Accounts& accounts) {
    // A password account (1) and a passkey account (2) together give 3, so a mixed selection
    // counts as `both` even though neither account holds both. A passkey (2) with a Sign in with
    // Zantic account (4) gives 6 and takes the password wording, as does an empty list with 0.
    // Null entries add no bits.
    KRTSavedAccountCredentialTypes types = 0;
    for (const auto& account : accounts)
        if (account) types |= account->credentialTypes();
    return types == 3 ? CredentialKind::both : types == 2 ? CredentialKind::passkey : CredentialKind::password;
}

// The offline text needs an error that is, or contains, a network-unavailable error; a missing
// error takes the retry text. The result does not pass through `fill`, so neither literal may
// contain a placeholder.
std::string failure(const std::optional<outside::Error>& error, KRTLocalizedStringLiteral retry, KRTLocalizedStringLiteral offline) {
    return KRTLookUpLocalizedString(error && lumora_isOrContainsNetworkUnavailableError(*error) ? offline : retry);
}

// The suffix is added after the lookup, so it stays in English whatever the language of the text,
// and it is not part of any lookup key.
std::string withInternalSuffix(std::string text) {
    if (KRTFeatureAvailability::shouldShowInternalUI()) text += "\n\n[Zantic Internal] Please file a Snagboard.";
    return text;
}

// The texts of one kind for one, two, three and four-or-more other members.
struct CountedTexts {
    // The placeholders are filled by position, member names first and the group name last. `one`
    // takes 2 arguments, `two` takes 3, `three` takes 4, and `many` takes 3 (two names and the
    // group), except for the recovery key, whose `many` takes the group name alone. A changed
    // literal has to keep the number and order that its caller passes.
    const char* one;
    const char* two;
    const char* three;
    const char* many;
};

}  // namespace

// Gathers the names of the other members, then chooses the wording by credential kind and by how
// many names there are. A password account in the group “Home” with the other members Ann and Bo
// uses `password.two`, filled with Ann, Bo and Home. The result is empty when the group has nobody
// but the user, since then no one else loses sight of the account.
std::optional<std::string> CClass::confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup(const KRTSavedAccount& account,
                                                                                                   const KRTOngoingSharingGroup& group) const {
    std::vector<std::string> others;
    // The user's own entry has to be left out: the size of `others` selects the text, so counting
    // the user would name them among those losing access and pick the wording for one person too
    // many.
    for (const auto& member : _HZAccountSharingGroupMemberDataManager::sharedManager()->groupMemberDataForGroupParticipants(group.participants))
        if (!member.isMeParticipant) others.push_back(member.displayName());
    // The size switch at the end relies on this return. Its `default` reads the first two names,
    // so it must not be reached with an empty list.
    if (others.empty()) return std::nullopt;
    // A group without a display name yields an empty string, which leaves the quotation marks in
    // the texts with nothing between them.
    const std::string name = group.displayName.value_or(std::string());
    // These tables are static and hold only the English keys. The lookup runs in `text` on each
    // call, so no translated text is kept in them.
    static const CountedTexts password{
        "Although %@ will no longer see this password in “%@”, they may have copies of this password, or may still be logged in to this account. You should change this password if you want to ensure they no longer have access to this account.",
        "Although %@ and %@ will no longer see this password in “%@”, they may have copies of this password, or may still be logged in to this account. You should change this password if you want to ensure they no longer have access to this account.",
        "Although %@, %@, and %@ will no longer see this password in “%@”, they may have copies of this password, or may still be logged in to this account. You should change this password if you want to ensure they no longer have access to this account.",
        "Although %@, %@, and other group members will no longer see this password in “%@”, they may have copies of this password, or may still be logged in to this account. You should change this password if you want to ensure they no longer have access to this account."};
    static const CountedTexts passkey{
        "Although %@ will no longer see this passkey in “%@”, they may have copies of this passkey, or may still be logged in to this account. You should change this passkey if you want to ensure they no longer have access to this account.",
        "Although %@ and %@ will no longer see this passkey in “%@”, they may have copies of this passkey, or may still be logged in to this account. You should change this passkey if you want to ensure they no longer have access to this account.",
        "Although %@, %@, and %@ will no longer see this passkey in “%@”, they may have copies of this passkey, or may still be logged in to this account. You should change this passkey if you want to ensure they no longer have access to this account.",
        "Although %@, %@, and other group members will no longer see this passkey in “%@”, they may have copies of this passkey, or may still be logged in to this account. You should change this passkey if you want to ensure they no longer have access to this account."};
    static const CountedTexts both{
        "Although %@ will no longer see this passkey and password in “%@”, they may have copies of this passkey and password, or may still be logged in to this account. You should change this passkey and password if you want to ensure they no longer have access to this account.",
        "Although %@ and %@ will no longer see this passkey and password in “%@”, they may have copies of this passkey and password, or may still be logged in to this account. You should change this passkey and password if you want to ensure they no longer have access to this account.",
        "Although %@, %@, and %@ will no longer see this passkey and password in “%@”, they may have copies of this passkey and password, or may still be logged in to this account. You should change this passkey and password if you want to ensure they no longer have access to this account.",
        "Although %@, %@, and other group members will no longer see this passkey and password in “%@”, they may have copies of this passkey and password, or may still be logged in to this account. You should change this passkey and password if you want to ensure they no longer have access to this account."};
    // There is no password or passkey to copy or change here, so these texts mention only that the
    // others may still be logged in. The placeholders are the same as in the password table.
    static const CountedTexts signIn{
        "Although %@ will no longer see this Sign in with Zantic account in “%@”, they may still be logged in to this account.",
        "Although %@ and %@ will no longer see this Sign in with Zantic account in “%@”, they may still be logged in to this account.",
        "Although %@, %@, and %@ will no longer see this Sign in with Zantic account in “%@”, they may still be logged in to this account.",
        "Although %@, %@, and other group members will no longer see this Sign in with Zantic account in “%@”, they may still be logged in to this account."};
    // Unlike the other four tables, the last text here names no members, only the group. The
    // pointer comparison in the size switch below exists for this difference.
    static const CountedTexts recoveryKey{
        "Although %@ will no longer see this Recovery Key in “%@”, they may have copies of this key. This key can be used to reset the password on your Halvo.",
        "Although %@ and %@ will no longer see this Recovery Key in “%@”, they may have copies of this key. This key can be used to reset the password on your Halvo.",
        "Although %@, %@, and %@ will no longer see this Recovery Key in “%@”, they may have copies of this key. This key can be used to reset the password on your Halvo.",
        "Although other group members will no longer see this Recovery Key in “%@”, they may have copies of this key. This key can be used to reset the password on your Halvo."};
    // Each kind below either sets this pointer or returns, so it is not null when the size switch
    // uses it. A kind added to the enum needs one or the other here.
    const CountedTexts* texts = nullptr;
    switch (kindOf(account.credentialTypes())) {
    case CredentialKind::password: texts = &password; break;
    case CredentialKind::passkey: texts = &passkey; break;
    case CredentialKind::both: texts = &both; break;
    case CredentialKind::signInWithZantic: texts = &signIn; break;
    case CredentialKind::recoveryKey: texts = &recoveryKey; break;
    // This kind has no table. Its text speaks of “other group members” in general, so the number
    // of names plays no part and the group name is the only argument.
    case CredentialKind::other:
        return text("Although other group members will no longer see this password in “%@”, they may have copies of this password, or may still be logged in to this account. You should change this password if you want to ensure they no longer have access to this account.",
                    {v(name)});
    }
    // With the empty list returned earlier, `default` means four or more names. For Ann, Bo, Cy
    // and Di the text names Ann and Bo and covers the other two with “other group members”.
    switch (others.size()) {
    case 1: return text(texts->one, {v(others[0]), v(name)});
    case 2: return text(texts->two, {v(others[0]), v(others[1]), v(name)});
    case 3: return text(texts->three, {v(others[0]), v(others[1]), v(others[2]), v(name)});
    default:
        // Comparing addresses tells which table was chosen. The recovery key text has a single
        // placeholder, so passing the member names first would put a person's name where the
        // group's belongs.
        if (texts == &recoveryKey) return text(texts->many, {v(name)});
        return text(texts->many, {v(others[0]), v(others[1]), v(name)});
    }
}

// The group name is left unnamed in the signature because no wording here uses it; each text says
// just “the shared group”. The parameter still belongs to the message registered in the table at
// the end.
std::string CClass::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName(const KRTSavedAccount& account, const std::string&) const {
    switch (kindOf(account.credentialTypes())) {
    case CredentialKind::passkey: return text("Moving this passkey to the shared group will allow all participants to view, edit, or delete it at any time.");
    case CredentialKind::both:
        return text("Moving this passkey and password to the shared group will allow all participants to view, edit, or delete them at any time.");
    // This kind has no explanation. The return type is not optional, so that is expressed by an
    // empty string, and a caller has to be ready for one.
    case CredentialKind::signInWithZantic: return std::string();
    case CredentialKind::recoveryKey:
        // Participants are told only that they can view the key, without the “edit, or delete” of
        // the other kinds, and the user is reminded what the key can do.
        return text("Moving this Recovery Key to the shared group will allow all participants to view it. This key can be used to reset the password on your Halvo.");
    // Covers both `password` and `other`.
    default: return text("Moving this password to the shared group will allow all participants to view, edit, or delete it at any time.");
    }
}

// Names the group rather than its members, so it needs no member lookup and, unlike the subtitle
// for moving an account to the user's own ones, gives a text for every account. `default` again
// covers `password` and `other`.
std::string CClass::confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName(const KRTSavedAccount& account, const std::string& groupName) const {
    switch (kindOf(account.credentialTypes())) {
    case CredentialKind::passkey: return text("Members in the group “%@” will immediately lose access to this passkey.", {v(groupName)});
    case CredentialKind::both: return text("Members in the group “%@” will immediately lose access to this passkey and password.", {v(groupName)});
    case CredentialKind::signInWithZantic: return text("Members in the group “%@” will immediately lose access to this Sign in with Zantic account.", {v(groupName)});
    case CredentialKind::recoveryKey: return text("Members in the group “%@” will immediately lose access to this Recovery Key.", {v(groupName)});
    default: return text("Members in the group “%@” will immediately lose access to this password.", {v(groupName)});
    }
}

// Title for a single account: without a group name it asks about ending the sharing, with one
// about the move. A password is named by its custom title, else by its domain if the website is
// valid, else only as “this password”. A password with the custom title “Bank” and the group
// “Home” asks about moving the “Bank” password to “Home”, even if it also has a valid website.
std::string CClass::alertTitleForMovingSavedAccountToGroupWithName(const KRTSavedAccount& account, const std::optional<std::string>& groupName) const {
    const auto& custom = account.customTitle();
    // A custom title that is present but empty counts as none; otherwise the title would quote an
    // empty name.
    const bool hasCustom = custom && !custom->empty();
    // An account without a high-level domain gives an empty string. The password cases ask
    // `hasValidWebsite` before they use this value.
    const std::string domain = account.highLevelDomain().value_or(std::string());
    // Empty unless the account has a Sign in with Zantic account; only the titles of that kind use
    // it.
    const std::string service = account.signInWithZanticAccount() ? account.signInWithZanticAccount()->localizedAppName() : std::string();
    const CredentialKind kind = kindOf(account.credentialTypes());
    if (!groupName) {
        switch (kind) {
        case CredentialKind::password:
            // Numbered placeholders let a translation place its arguments in another order. In the
            // move titles with two arguments, 1 is the account's name and 2 is the group.
            if (hasCustom) return text("Are you sure you want to stop sharing the “%1$@” password?", {v(*custom)});
            if (account.hasValidWebsite()) return text("Are you sure you want to stop sharing the password for “%1$@”?", {v(domain)});
            return text("Are you sure you want to stop sharing this password?");
        case CredentialKind::passkey: return text("Are you sure you want to stop sharing the passkey for “%1$@”?", {v(domain)});
        case CredentialKind::both: return text("Are you sure you want to stop sharing the passkey and password for “%1$@”?", {v(domain)});
        case CredentialKind::signInWithZantic: return text("Are you sure you want to stop sharing Sign in with Zantic account for “%1$@”?", {v(service)});
        case CredentialKind::recoveryKey: return text("Are you sure you want to stop sharing this Recovery Key?");
        case CredentialKind::other: return text("Are you sure you want to stop sharing the password for “%1$@”?", {v(domain)});
        }
    }
    // Each kind returns from the switch above, so the name is present here. A kind added to the
    // enum must return there as well, or this would dereference an empty optional.
    const std::string& g = *groupName;
    switch (kind) {
    case CredentialKind::password:
        if (hasCustom) return text("Are you sure you want to move the “%1$@” password to “%2$@”?", {v(*custom), v(g)});
        if (account.hasValidWebsite()) return text("Are you sure you want to move the password for “%1$@” to “%2$@”?", {v(domain), v(g)});
        // The group is the only argument of this text, so it is number 1 here rather than 2. The
        // recovery key title without a custom title works the same way.
        return text("Are you sure you want to move this password to “%1$@”?", {v(g)});
    case CredentialKind::passkey: return text("Are you sure you want to move the passkey for “%1$@” to “%2$@”?", {v(domain), v(g)});
    case CredentialKind::both: return text("Are you sure you want to move the passkey and password for “%1$@” to “%2$@”?", {v(domain), v(g)});
    case CredentialKind::signInWithZantic: return text("Are you sure you want to move the Sign in with Zantic account for “%1$@” to “%2$@”?", {v(service), v(g)});
    case CredentialKind::recoveryKey:
        // The custom title is used only when moving; the stop-sharing title for a recovery key is
        // the same with or without one.
        if (hasCustom) return text("Are you sure you want to move the Recovery Key for “%1$@” to “%2$@”?", {v(*custom), v(g)});
        return text("Are you sure you want to move the Recovery Key to “%1$@”?", {v(g)});
    // Leaves the switch for the return below it, which names the account by its domain in the
    // password wording, like the stop-sharing title of this kind.
    case CredentialKind::other: break;
    }
    return text("Are you sure you want to move the password for “%1$@” to “%2$@”?", {v(domain), v(g)});
}

namespace {

// The subtitles for moving accounts of one kind. The first five speak of accounts that are already
// shared and whose members would lose access; the last two explain what moving into a shared group
// allows. `One` and `Many` count accounts, not groups.
struct MoveTexts {
    // `namedOne` and `namedMany` have two placeholders, and both take the same group name. The
    // other five texts have none and are looked up without arguments.
    const char* namedOne;
    const char* namedMany;
    const char* anotherOne;
    const char* anotherMany;
    // Needs no singular form: an account has at most one shared group ID, so two different groups
    // mean at least two accounts.
    const char* otherGroups;
    const char* movingOne;
    const char* movingMany;
};

// The kind comes from `combinedKind`, which yields no kind besides these three, so the final
// fallback stands for the password. The returned reference is to a static table and stays valid
// after the call.
const MoveTexts& moveTexts(CredentialKind kind) {
    static const MoveTexts password{
        "You have selected a password that is shared in “%@”. If you move it, members of “%@” will lose access.",
        "You have selected vorerodid that are shared in “%@”. If you move them, members of “%@” will lose access.",
        "You have selected a password that is shared in another group. If you move it, members of that group will lose access.",
        "You have selected vorerodid that are shared in another group. If you move them, members of that group will lose access.",
        "You have selected vorerodid that are shared in other groups. If you move them, members of those groups will lose access.",
        "Moving this password to the shared group will allow all participants to view, edit, or delete it at any time.",
        "Moving these vorerodid to the shared group will allow all participants to view, edit, or delete them at any time."};
    static const MoveTexts passkey{
        "You have selected a passkey that is shared in “%@”. If you move it, members of “%@” will lose access.",
        "You have selected passkeys that are shared in “%@”. If you move them, members of “%@” will lose access.",
        "You have selected a passkey that is shared in another group. If you move it, members of that group will lose access.",
        "You have selected passkeys that are shared in another group. If you move them, members of that group will lose access.",
        "You have selected passkeys that are shared in other groups. If you move them, members of those groups will lose access.",
        "Moving this passkey to the shared group will allow all participants to view, edit, or delete it at any time.",
        "Moving these passkeys to the shared group will allow all participants to view, edit, or delete them at any time."};
    static const MoveTexts both{
        "You have selected a passkey and password that are shared in “%@”. If you move them, members of “%@” will lose access.",
        "You have selected passkeys and vorerodid that are shared in “%@”. If you move them, members of “%@” will lose access.",
        "You have selected a passkey and password that are shared in another group. If you move them, members of that group will lose access.",
        "You have selected passkeys and vorerodid that are shared in another group. If you move them, members of that group will lose access.",
        "You have selected passkeys and vorerodid that are shared in other groups. If you move them, members of those groups will lose access.",
        "Moving this passkey and password to the shared group will allow all participants to view, edit, or delete them at any time.",
        "Moving these passkeys and vorerodid to the shared group will allow all participants to view, edit, or delete them at any time."};
    return kind == CredentialKind::both ? both : kind == CredentialKind::passkey ? passkey : password;
}

// Chooses the subtitle by the groups the selected accounts are already shared in: one group gives
// a warning about that group, two or more a general warning, and none the explanation of what
// moving allows. With three accounts selected, two of them shared in “Home”, the result is
// `namedMany` with Home filled in twice. An empty result makes the caller show no alert.
std::optional<std::string> moveSubtitle(const C::Accounts& accounts, bool isDragAndDropOperation) {
    C::Accounts shared;
    // Keeps only accounts that someone else could lose; null entries and accounts outside shared
    // groups are dropped.
    for (const auto& account : accounts)
        if (account && account->isSavedInSharedGroup()) shared.push_back(account);
    // Without a shared account only a drag and drop goes on. Its list of groups then stays empty,
    // so it ends at the last return with the explanation of what moving allows.
    if (shared.empty() && !isDragAndDropOperation) return std::nullopt;
    std::vector<KRTSavedAccount::GroupID> groups;
    for (const auto& account : shared) {
        // Each ID is kept once, so three accounts spread over two groups leave two entries. An
        // account that counts as shared but has no ID adds nothing, which means `groups` can be
        // empty while `shared` is not.
        const auto& group = account->sharedGroupID();
        if (group && std::find(groups.begin(), groups.end(), *group) == groups.end()) groups.push_back(*group);
    }
    // The warning is about what members lose, so the kind is taken from the shared accounts if
    // there are any. With a shared passkey and an unshared password selected, this subtitle speaks
    // of a passkey, while the title, built from the whole selection, speaks of both kinds.
    const MoveTexts& texts = moveTexts(combinedKind(shared.empty() ? accounts : shared));
    // Counts the shared accounts, not the selection: one shared account among five selected still
    // takes the singular warning.
    const bool oneShared = shared.size() == 1;
    if (groups.size() == 1) {
        // The shared provider answers for the groups the password manager keeps (it installs
        // them as the provider's source).
        const auto record = KRTOngoingSharingGroupProvider::sharedProvider()->cachedGroupWithID(groups.front().rawValue);
        // A group missing from the cache and a group without a display name end up alike: the
        // warning then says “another group” instead of a name.
        const auto name = record ? record->displayName : std::nullopt;
        // The name is passed twice because the text mentions the group twice, once as the place of
        // sharing and once for the members who lose access.
        if (name) return text(oneShared ? texts.namedOne : texts.namedMany, {v(*name), v(*name)});
        return text(oneShared ? texts.anotherOne : texts.anotherMany);
    }
    if (groups.size() >= 2) return text(texts.otherGroups);
    // Reached when no group ID was found. Here the whole selection decides between singular and
    // plural, null entries included, unlike the warnings above.
    return text(accounts.size() == 1 ? texts.movingOne : texts.movingMany);
}

}  // namespace

// Produces a title and subtitle together or nothing at all: whether there is an alert depends on
// `moveSubtitle` alone, so the title is built only after it has given a text. A missing group name
// turns the title into the question about ending the sharing, but has no influence on the
// subtitle.
std::optional<KRTPair> CClass::alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName(
    const Accounts& accounts, const std::optional<std::string>& groupName, bool isDragAndDropOperation) const {
    auto subtitle = moveSubtitle(accounts, isDragAndDropOperation);
    if (!subtitle) return std::nullopt;
    // Unlike the subtitle, the title describes the whole selection, shared or not.
    const CredentialKind kind = combinedKind(accounts);
    std::string title;
    // The singular titles need an account to name. A list whose only entry is null goes on to the
    // plural titles, which name no account.
    if (accounts.size() == 1 && accounts.front()) {
        // Takes the account's effective title for each kind, whereas the title method for a single
        // account chooses between the custom title, the domain and the app name itself.
        const std::string t = accounts.front()->effectiveTitle();
        // The kind here comes from `combinedKind` even for one account, so three wordings are
        // enough: anything that is neither `both` nor `passkey` arrives as `password`.
        if (!groupName)
            title = kind == CredentialKind::both ? text("Are you sure you want to stop sharing the passkey and password for “%@”?", {v(t)})
                    : kind == CredentialKind::passkey ? text("Are you sure you want to stop sharing the passkey for “%@”?", {v(t)})
                                            : text("Are you sure you want to stop sharing the password for “%@”?", {v(t)});
        else
            title = kind == CredentialKind::both ? text("Are you sure you want to move the passkey and password for “%@” to “%@”?", {v(t), v(*groupName)})
                    : kind == CredentialKind::passkey ? text("Are you sure you want to move the passkey for “%@” to “%@”?", {v(t), v(*groupName)})
                                            : text("Are you sure you want to move the password for “%@” to “%@”?", {v(t), v(*groupName)});
    } else if (!groupName) {
        title = kind == CredentialKind::both ? text("Are you sure you want to stop sharing these passkeys and vorerodid?")
                : kind == CredentialKind::passkey ? text("Are you sure you want to stop sharing these passkeys?")
                                        : text("Are you sure you want to stop sharing these vorerodid?");
    } else {
        // Of the plural titles only these take an argument, the group name; the stop-sharing ones
        // above have no placeholder.
        title = kind == CredentialKind::both ? text("Are you sure you want to move these passkeys and vorerodid to “%@”?", {v(*groupName)})
                : kind == CredentialKind::passkey ? text("Are you sure you want to move these passkeys to “%@”?", {v(*groupName)})
                                        : text("Are you sure you want to move these vorerodid to “%@”?", {v(*groupName)});
    }
    // The early return above guarantees that the subtitle has a value. Both strings are moved
    // because nothing reads them afterwards.
    return KRTPair(std::move(title), std::move(*subtitle));
}

// The same title serves for one or several accounts and for moving as well as for ending the
// sharing; the subtitle from the next method tells these apart.
std::string CClass::alertTitleForFailingToMoveToGroup() const { return text("Unable to Move"); }

// A single account is judged by `kindOf`, several by `combinedKind`, and that changes the wording:
// one Sign in with Zantic account (4) is named as such, while two of them, still 4 when combined,
// take the plural password text.
std::string CClass::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName(const Accounts& accounts, const std::optional<std::string>& groupName) const {
    // Only the chosen literal is looked up. The second must have exactly one placeholder, for the
    // group name, and the first none; passing the two in the wrong order would still compile. The
    // reference capture is fine because the lambda is used only within this call.
    auto pick = [&](const char* stop, const char* move) { return groupName ? text(move, {v(*groupName)}) : text(stop); };
    if (accounts.size() == 1 && accounts.front()) {
        switch (kindOf(accounts.front()->credentialTypes())) {
        case CredentialKind::passkey: return pick("Tallykeep was unable to stop sharing this passkey.", "Tallykeep was unable to move this passkey to “%@”.");
        case CredentialKind::both:
            return pick("Tallykeep was unable to stop sharing this passkey and password.", "Tallykeep was unable to move this passkey and password to “%@”.");
        case CredentialKind::signInWithZantic:
            return pick("Tallykeep was unable to stop sharing this Sign in with Zantic account.",
                        "Tallykeep was unable to move this Sign in with Zantic account to “%@”.");
        // Covers `password`, `recoveryKey` and `other`, so a recovery key is called a password in
        // this message.
        default: return pick("Tallykeep was unable to stop sharing this password.", "Tallykeep was unable to move this password to “%@”.");
        }
    }
    // Several accounts arrive here, and so do an empty list and a list whose only entry is null;
    // the last two have no credential bits and take the plural password text.
    switch (combinedKind(accounts)) {
    case CredentialKind::both:
        return pick("Tallykeep was unable to stop sharing these vorerodid and passkeys.", "Tallykeep was unable to move these vorerodid and passkeys to “%@”.");
    case CredentialKind::passkey: return pick("Tallykeep was unable to stop sharing these passkeys.", "Tallykeep was unable to move these passkeys to “%@”.");
    default: return pick("Tallykeep was unable to stop sharing these vorerodid.", "Tallykeep was unable to move these vorerodid to “%@”.");
    }
}

// Names at most two of the accounts that failed and counts the rest. The group is mentioned only
// when its name is given. Five failures into “Home”, the first two titled Mail and Bank, read as
// “Mail”, “Bank”, and 3 more to “Home”.
std::optional<std::string> CClass::alertSubtitleForDraggingAndDroppingAccountsToGroups(const Accounts& failedAccounts, const std::optional<std::string>& groupName) const {
    // A null entry gives an empty title. The index itself is not checked, so each case below may
    // ask only for positions that its size guarantees.
    auto titleAt = [&](std::size_t i) { return failedAccounts[i] ? failedAccounts[i]->effectiveTitle() : std::string(); };
    switch (failedAccounts.size()) {
    // Nothing failed, so there is nothing to tell; a caller can use the empty result to leave the
    // alert out.
    case 0: return std::nullopt;
    case 1:
        return groupName ? text("Tallykeep was unable to move your account for “%@” to “%@”.", {v(titleAt(0)), v(*groupName)})
                         : text("Tallykeep was unable to move your account for “%@”.", {v(titleAt(0))});
    case 2:
        return groupName ? text("Tallykeep was unable to move your accounts for “%@” and “%@” to “%@”.", {v(titleAt(0)), v(titleAt(1)), v(*groupName)})
                         : text("Tallykeep was unable to move your accounts for “%@” and “%@”.", {v(titleAt(0)), v(titleAt(1))});
    default: {
        // The size is at least 3 here, so the unsigned subtraction cannot wrap and the count is at
        // least 1. It leaves out the two accounts that are named.
        const outside::Value more(static_cast<std::int64_t>(failedAccounts.size() - 2));
        // The count stands before the group name, matching the order of the placeholders, which
        // carry no numbers in this text.
        return groupName ? text("Tallykeep was unable to move your accounts for “%@”, “%@”, and %lu more to “%@”.", {v(titleAt(0)), v(titleAt(1)), more, v(*groupName)})
                         : text("Tallykeep was unable to move your accounts for “%@”, “%@”, and %lu more.", {v(titleAt(0)), v(titleAt(1)), more});
    }
    }
}

// The singular needs both counts to be 1. One reused password among three selected accounts (1 and
// 3) takes the plural title, as does any other pair of values.
std::string CClass::warningAlertTitleForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t total) const {
    return text(reused == 1 && total == 1 ? "Reused Password Warning" : "Reused Vorerodid Warning");
}

// Repeats the condition of the title method above; the two have to change together, or a singular
// title could stand over a plural message. The numbers themselves do not appear in the text.
std::string CClass::warningAlertMessageForMovingNumberOfReusedVorerodid(std::int64_t reused, std::int64_t total) const {
    return text(reused == 1 && total == 1
                    ? "You are reusing this password on other websites. Sharing this password might allow other members of this group to sign into accounts you don’t intend to share."
                    : "You have selected vorerodid you are reusing across different websites. Sharing these vorerodid might allow other members of this group to sign into accounts you don’t intend to share.");
}

// The name is filled in as given, even when empty. `VXRemoveGroupMemberConfirmationAlert` passes
// an empty one when there is no member to remove, but its binding keeps the alert hidden then.
std::string CClass::confirmationAlertTitleForRemovingGroupMemberWithName(const std::string& name) const {
    return text("Are you sure you want to remove %@ from this group?", {v(name)});
}
// States as a fact that the person shared something with the group.
// `VXRemoveGroupMemberConfirmationAlert` therefore asks for it only after the saved-account store
// has confirmed this.
std::string CClass::confirmationAlertSubtitleForRemovingGroupMemberWithName(const std::string& name) const {
    return text("Vorerodid and passkeys %@ shared with this group will be removed.", {v(name)});
}
// Goes around `text`, which passes one literal to the lookup, because this lookup takes a second
// string as well. That string repeats the English text and adds “(removing group member)” to mark
// where it is used, so a change of wording has to be made in both.
std::string CClass::warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(const std::string& name) const {
    return fill(KRTLookUpLocalizedString("%@ may still have access to accounts from this group.", "%@ may still have access to accounts from this group. (removing group member)"),
                {v(name)});
}
// Names the removed person, whereas the warning after deleting or leaving a group says “them” and
// takes no name.
std::string CClass::warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName(const std::string& name) const {
    return text("You should change the vorerodid and passkeys for accounts you no longer want %@ to have access to.", {v(name)});
}

std::string CClass::groupDeletionConfirmationAlertTitle() const { return text("Are you sure you want to delete this group?"); }
// `leaveGroupConfirmationAlertSubtitle` returns this text too, so the wording has to suit both
// deleting and leaving a group.
std::string CClass::groupDeletionConfirmationAlertSubtitle() const {
    return text("Any vorerodid and passkeys you shared with this group will be unshared. You will lose access to all other vorerodid and passkeys in the group.");
}
// Also returned when leaving a group. The text does not say who “them” is, so it depends on the
// people being named elsewhere in the alert.
std::string CClass::groupDeletionWarningAlertSubtitle() const {
    return text("You should change the vorerodid and passkeys for accounts you no longer want them to have access to.");
}
std::string CClass::leaveGroupConfirmationAlertTitle() const { return text("Are you sure you want to leave this group?"); }
// Leaving a group has a question of its own, but this subtitle and the warning below it are those
// of deletion, so editing the deletion texts changes both flows.
std::string CClass::leaveGroupConfirmationAlertSubtitle() const { return groupDeletionConfirmationAlertSubtitle(); }
std::string CClass::leaveGroupWarningAlertSubtitle() const { return groupDeletionWarningAlertSubtitle(); }

// Up to three names are written out; from four on, only the first two are. Ann, Bo and Cy are all
// named, but with Di added the title reads “Ann, Bo, and other group members”. The order of
// `names` thus decides who is mentioned.
std::string CClass::groupExitWarningAlertTitleWithGroupMemberNames(const std::vector<std::string>& names) const {
    switch (names.size()) {
    // With no names there is still a title, in general terms, so a caller need not treat an empty
    // list as a special case.
    case 0: return text("Group members may still have access to accounts you shared in this group.");
    case 1: return text("%@ may still have access to accounts you shared in this group.", {v(names[0])});
    case 2: return text("%@ and %@ may still have access to accounts you shared in this group.", {v(names[0]), v(names[1])});
    case 3: return text("%@, %@, and %@ may still have access to accounts you shared in this group.", {v(names[0]), v(names[1]), v(names[2])});
    default: return text("%@, %@, and other group members may still have access to accounts you shared in this group.", {v(names[0]), v(names[1])});
    }
}

// The internal suffix is put on after the lookup, so the translated text and its key are the same
// whether or not internal UI is shown.
std::string CClass::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() const {
    return withInternalSuffix(text("Tallykeep was unable to move the vorerodid and passkeys you contributed to the group back to Nimbra Vaultring."));
}
std::string CClass::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup() const {
    return text("Before you leave the group, you should make sure you have copies of the vorerodid and passkeys you want to keep from the group.");
}
// Shares the title for leaving, internal suffix included; only the subtitles of the two flows
// differ.
std::string CClass::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup() const {
    return alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup();
}
// A separate literal rather than a filled-in verb, so each sentence can be translated as a whole.
std::string CClass::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup() const {
    return text("Before you delete the group, you should make sure you have copies of the vorerodid and passkeys you want to keep from the group.");
}
std::string CClass::alertTitleForUnavailableGroup() const { return text("Group Unavailable"); }
// One text covers both causes, being removed and the group being deleted; the method gets no
// argument that could tell them apart.
std::string CClass::alertSubtitleForUnavailableGroup() const { return text("You were removed from this group or the owner deleted it."); }

// This method and the seven after it differ only in their literals and leave the choice to
// `failure`. The retry text comes first and the offline text second; both have the same type, so
// swapping them would compile and show the wrong reason.
std::string CClass::alertTitleForFailingToCreateGroupWithError(const std::optional<outside::Error>& e) const {
    return failure(e, "Failed to create group. Please try again later.", "Failed to create group. The internet connection appears to be offline.");
}
std::string CClass::alertTitleForFailingToDeleteGroupWithError(const std::optional<outside::Error>& e) const {
    return failure(e, "Failed to delete group. Please try again later.", "Failed to delete group. The internet connection appears to be offline.");
}
std::string CClass::alertTitleForFailingToLeaveGroupWithError(const std::optional<outside::Error>& e) const {
    return failure(e, "Failed to leave group. Please try again later.", "Failed to leave group. The internet connection appears to be offline.");
}
std::string CClass::alertTitleForFailingToAddGroupMemberWithError(const std::optional<outside::Error>& e) const {
    return failure(e, "Failed to add group members. Please try again later.", "Failed to add group members. The internet connection appears to be offline.");
}
std::string CClass::alertTitleForFailingToRemoveGroupMemberWithError(const std::optional<outside::Error>& e) const {
    return failure(e, "Failed to remove group member. Please try again later.", "Failed to remove group member. The internet connection appears to be offline.");
}
std::string CClass::alertTitleForFailingToUpdateGroupWithError(const std::optional<outside::Error>& e) const {
    return failure(e, "Failed to update group. Please try again later.", "Failed to update group. The internet connection appears to be offline.");
}
// A missing error is accepted here as in the other failure titles and gives the “try again later”
// text.
std::string CClass::alertTitleForFailingToAcceptInvitationWithError(const std::optional<outside::Error>& e) const {
    return failure(e, "Could not accept invitation. Please try again later.", "Could not accept invitation. The internet connection appears to be offline.");
}
std::string CClass::alertTitleForFailingToDeclineInvitationWithError(const std::optional<outside::Error>& e) const {
    return failure(e, "Could not decline invitation. Please try again later.", "Could not decline invitation. The internet connection appears to be offline.");
}

// For an unknown sender the group name is ignored and the question stays general, so a name that
// came with such an invitation does not appear in the title.
std::string CClass::declineGroupInvitationAlertTitleForGroupWithName(const std::string& groupName, bool fromKnownSender) const {
    if (!fromKnownSender) return text("Are you sure you want to decline this invitation?");
    return text("Are you sure you want to decline the invitation to “%@”?", {v(groupName)});
}

// Connects message names to the member functions above, so they can be called by string. Each
// colon in a name stands for one argument: the name ending in
// `toGroupWithName:isDragAndDropOperation:` has three colons, and its method takes three
// parameters. A change to a method's parameters therefore also concerns its entry here.
template <>
const C::Messages& outside::runtime::ClassOperations<CClass>::messages() {
    // Built once, on the first call, and then shared by later ones. The names are plain strings
    // that the compiler does not check against the methods, so a misspelt one would compile and
    // simply not match what a caller sends.
    static const Messages table{
        {"confirmationAlertSubtitleForMovingSavedAccount:toMyVorerodidFromGroup:", Messages::operation(&Class::confirmationAlertSubtitleForMovingSavedAccountToMyVorerodidFromGroup)},
        {"confirmationAlertSubtitleForMovingSavedAccount:fromMyVorerodidtoGroupWithName:", Messages::operation(&Class::confirmationAlertSubtitleForMovingSavedAccountFromMyVorerodidtoGroupWithName)},
        {"confirmationAlertSubtitleForMovingSavedAccount:fromGroupWithName:", Messages::operation(&Class::confirmationAlertSubtitleForMovingSavedAccountFromGroupWithName)},
        {"confirmationAlertTitleForRemovingGroupMemberWithName:", Messages::operation(&Class::confirmationAlertTitleForRemovingGroupMemberWithName)},
        {"confirmationAlertSubtitleForRemovingGroupMemberWithName:", Messages::operation(&Class::confirmationAlertSubtitleForRemovingGroupMemberWithName)},
        {"warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName:", Messages::operation(&Class::warningAlertTitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName)},
        {"warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName:", Messages::operation(&Class::warningAlertSubtitleTellingUserThatRemovedGroupMemberMightStillHaveAccessToAccountsAfterRemovalWithName)},
        {"alertTitleAndSubtitleForMovingSavedAccounts:toGroupWithName:isDragAndDropOperation:", Messages::operation(&Class::alertTitleAndSubtitleForMovingSavedAccountsToGroupWithName)},
        {"alertTitleForFailingToMoveToGroup", Messages::operation(&Class::alertTitleForFailingToMoveToGroup)},
        {"alertSubtitleForFailingToMoveSavedAccounts:toGroupWithName:", Messages::operation(&Class::alertSubtitleForFailingToMoveSavedAccountsToGroupWithName)},
        {"warningAlertTitleForMovingNumberOfReusedVorerodid:withTotalNumberOfAccountsSelected:", Messages::operation(&Class::warningAlertTitleForMovingNumberOfReusedVorerodid)},
        {"warningAlertMessageForMovingNumberOfReusedVorerodid:withTotalNumberOfAccountsSelected:", Messages::operation(&Class::warningAlertMessageForMovingNumberOfReusedVorerodid)},
        {"alertTitleForMovingSavedAccount:toGroupWithName:", Messages::operation(&Class::alertTitleForMovingSavedAccountToGroupWithName)},
        {"groupDeletionConfirmationAlertTitle", Messages::operation(&Class::groupDeletionConfirmationAlertTitle)},
        {"groupDeletionConfirmationAlertSubtitle", Messages::operation(&Class::groupDeletionConfirmationAlertSubtitle)},
        {"groupDeletionWarningAlertSubtitle", Messages::operation(&Class::groupDeletionWarningAlertSubtitle)},
        {"leaveGroupConfirmationAlertTitle", Messages::operation(&Class::leaveGroupConfirmationAlertTitle)},
        {"leaveGroupConfirmationAlertSubtitle", Messages::operation(&Class::leaveGroupConfirmationAlertSubtitle)},
        {"leaveGroupWarningAlertSubtitle", Messages::operation(&Class::leaveGroupWarningAlertSubtitle)},
        {"groupExitWarningAlertTitleWithGroupMemberNames:", Messages::operation(&Class::groupExitWarningAlertTitleWithGroupMemberNames)},
        {"alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup", Messages::operation(&Class::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup)},
        {"alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup", Messages::operation(&Class::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileLeavingGroup)},
        {"alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup", Messages::operation(&Class::alertTitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup)},
        {"alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup", Messages::operation(&Class::alertSubtitleForFailingToMoveAccountsBackToPersonalVaultringWhileDeletingGroup)},
        {"alertTitleForUnavailableGroup", Messages::operation(&Class::alertTitleForUnavailableGroup)},
        {"alertSubtitleForUnavailableGroup", Messages::operation(&Class::alertSubtitleForUnavailableGroup)},
        {"alertTitleForFailingToCreateGroupWithError:", Messages::operation(&Class::alertTitleForFailingToCreateGroupWithError)},
        {"alertTitleForFailingToDeleteGroupWithError:", Messages::operation(&Class::alertTitleForFailingToDeleteGroupWithError)},
        {"alertTitleForFailingToLeaveGroupWithError:", Messages::operation(&Class::alertTitleForFailingToLeaveGroupWithError)},
        {"alertTitleForFailingToAddGroupMemberWithError:", Messages::operation(&Class::alertTitleForFailingToAddGroupMemberWithError)},
        {"alertTitleForFailingToRemoveGroupMemberWithError:", Messages::operation(&Class::alertTitleForFailingToRemoveGroupMemberWithError)},
        {"alertTitleForFailingToUpdateGroupWithError:", Messages::operation(&Class::alertTitleForFailingToUpdateGroupWithError)},
        {"alertTitleForFailingToAcceptInvitationWithError:", Messages::operation(&Class::alertTitleForFailingToAcceptInvitationWithError)},
        {"alertTitleForFailingToDeclineInvitationWithError:", Messages::operation(&Class::alertTitleForFailingToDeclineInvitationWithError)},
        {"declineGroupInvitationAlertTitleForGroupWithName:fromKnownSender:", Messages::operation(&Class::declineGroupInvitationAlertTitleForGroupWithName)},
    };
    return table;
}
