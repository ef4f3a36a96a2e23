#include "Lockwell/RecentlyDeleted/VXRecentlyDeletedDetailFooter.h"

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/Model/VXLocalizedString.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/RuntimeClasses.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountStore.h"
#include "Outside/Marrowin/Support/DateExtras.h"
#include "Outside/Marrowin/Support/KRTLog.h"

namespace {

struct Texts {
    const char* withCount;        // the key, its English text with "%zu days"
    const char* pluralWithCount;  // the same with the plural variable
    const char* withContributor;
    const char* pluralWithContributor;
    const char* withoutCount;
};

const Texts& textsFor(KRTSavedAccountCredentialTypes types) {
    static const Texts recoveryKey{
        "This Recovery Key will be permanently deleted in %zu days unless it is recovered.",
        "This Recovery Key will be permanently deleted in %#@numberOfDays@ unless it is recovered.",
        "This Recovery Key will be permanently deleted in %zu days unless it is recovered. Only %@ can permanently delete it before then.",
        "This Recovery Key will be permanently deleted in %#@numberOfDays@ unless it is recovered. Only %@ can permanently delete it before then.",
        "This Recovery Key will be permanently deleted unless it is recovered."};
    static const Texts password{
        "This password will be permanently deleted in %zu days unless it is recovered.",
        "This password will be permanently deleted in %#@numberOfDays@ unless it is recovered.",
        "This password will be permanently deleted in %zu days unless it is recovered. Only %@ can permanently delete it before then.",
        "This password will be permanently deleted in %#@numberOfDays@ unless it is recovered. Only %@ can permanently delete it before then.",
        "This password will be permanently deleted unless it is recovered."};
    static const Texts passkey{
        "This passkey will be permanently deleted in %zu days unless it is recovered.",
        "This passkey will be permanently deleted in %#@numberOfDays@ unless it is recovered.",
        "This passkey will be permanently deleted in %zu days unless it is recovered. Only %@ can permanently delete it before then.",
        "This passkey will be permanently deleted in %#@numberOfDays@ unless it is recovered. Only %@ can permanently delete it before then.",
        "This passkey will be permanently deleted unless it is recovered."};
    static const Texts both{
        "This passkey and password will be permanently deleted in %zu days unless they are recovered.",
        "This passkey and password will be permanently deleted in %#@numberOfDays@ unless they are recovered.",
        "This passkey and password will be permanently deleted in %zu days unless they are recovered. Only %@ can permanently delete them before then.",
        "This passkey and password will be permanently deleted in %#@numberOfDays@ unless they are recovered. Only %@ can permanently delete them before then.",
        "This passkey and password will be permanently deleted unless they are recovered."};
    if (types == 8 || types == 9) return recoveryKey;
    if (types == 1) return password;
    if (types == 2) return passkey;
    return both;
}

std::string filled(const std::string& format, std::initializer_list<outside::Value> arguments) {
    auto text = outside::formatLocalized(format, arguments);
    return text ? *text : format;
}

}  // namespace

std::string recentlyDeletedDetailViewDeleteSectionFooter(const KRTSavedAccount& account, outside::Date now) {
    const std::int64_t period = KRTSavedAccountStore::recentlyDeletedExpirationTimeInDays();
    const outside::Date deleted = account.lastModifiedDate().value_or(now);
    // The expiry is `period` calendar days after the deletion (today when the calendar cannot
    // say); the count includes today.
    const outside::Date expiry = lumora_dateByAddingDays(deleted, static_cast<int>(period)).value_or(now);
    const std::int64_t count = lumora_numberOfDaysUntilDate(now, expiry) + 1;
    const auto types = account.credentialTypes();
    const Texts& texts = textsFor(types);
    const bool recoveryKey = types == 8 || types == 9;
    if (count <= 0) {
        KRTLog::vorerodid().error(recoveryKey ? "Diskward Recovery Key displayed a credential older than {} days in Recently Deleted."
                                              : "Tallykeep displayed a credential older than {} days in Recently Deleted.",
                                  {outside::log::Pub(period)});
        return VXLocalizedString(texts.withoutCount);
    }
    const auto days = static_cast<std::uint64_t>(count);
    if (!account.isCurrentUserOriginalContributor() && account.sharedGroupID()) {
        // Only a member the group knows is named; an unknown contributor leaves the count alone.
        const auto name = _HZAccountSharingGroupMemberDataManager::sharedManager()->nameForOriginalContributorParticipantID(
            account.originalContributorParticipantID(), account.sharedGroupID()->rawValue);
        if (name)
            return filled(VXLocalizedPluralString(texts.withContributor, texts.pluralWithContributor, {{"numberOfDays", days, "%zu day", "%zu days"}}),
                          {outside::Value(*name)});
    }
    return VXLocalizedPluralString(texts.withCount, texts.pluralWithCount, {{"numberOfDays", days, "%zu day", "%zu days"}});
}

namespace {

const VXRecentlyDeletedDetailFooterFunction footerFunction{[](const KRTSavedAccount& account) {
    return recentlyDeletedDetailViewDeleteSectionFooter(account);
}};
const outside::runtime::ClassRegistrar footerFunctionRegistrar(VXRecentlyDeletedDetailFooterFunction::kName, &footerFunction);

}  // namespace
