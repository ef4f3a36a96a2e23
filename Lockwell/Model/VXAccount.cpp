/*
 * Answers questions about one account from either of two sources: a saved record, or demonstration
 * data held in MockData. storage_ holds one of them, and a typical getter looks for demonstration
 * data first and otherwise reads the record. The unique identifier and its text are worked out at
 * construction and kept in identity_, which equality and hashing then use. Names for sign-in
 * accounts do not come from the record alone: they are looked up on each call from the sharing
 * group's members or the device's primary account, so the answers can change while the account
 * object does not.
 */
#include "Lockwell/Model/VXAccount.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Lockwell/Model/VXMemberwiseHash.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Passkeys/KRTOngoingSharingGroupProvider.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

using vx::hashing::feed;

namespace {

// Makes an empty text and a missing one the same answer, so callers test for absence alone.
std::optional<std::string> nonEmpty(std::optional<std::string> s) {
    if (!s || s->empty()) return std::nullopt;
    return s;
}

// The device's primary vendor account, asked again on every read; its absence is a fault
// worth logging, since sign-in-service accounts are only listed with one.
std::optional<outside::vendoraccounts::VendorAccount> primaryAccount() {
    auto primary = outside::vendoraccounts::VendorAccountStore::defaultStore()->primaryAccount();
    if (!primary) KRTLog::vorerodid().fault("No primary Zantic Account found. We shouldn't be listing Sign in with Zantic accounts.");
    return primary;
}

std::optional<std::string> primaryAccountFullName() {
    auto primary = primaryAccount();
    return primary ? nonEmpty(primary->fullName) : std::nullopt;
}

std::optional<std::string> primaryAccountEmail() {
    auto primary = primaryAccount();
    return primary ? nonEmpty(primary->primaryEmail) : std::nullopt;
}

// The member data manager's name for the member who contributed an account to `group`:
// absent without a group; otherwise never absent ("Unknown" when the manager knows no name).
// `ownContribution`: the record is one the current user put into the group. The store keeps no
// participant for those, so the contributor is looked up by the current user's own participant
// identifier, which the member data manager names "<name> (You)".
std::optional<std::string> contributorNameIn(const std::optional<KRTSavedAccount::GroupID>& group,
                                             std::optional<std::string> participantID, bool ownContribution) {
    if (!group) return std::nullopt;
    const auto& manager = _HZAccountSharingGroupMemberDataManager::sharedManager();
    if (ownContribution && !participantID && manager->groupProvider()) participantID = manager->groupProvider()->currentUserParticipantID();
    return manager->displayNameForOriginalContributorParticipantID(participantID, group->rawValue);
}

// The first character of UTF-8 `text` as a reader sees it: its first grapheme cluster, so
// with the marks, joiners, jamo or second regional indicator that belong to it. One iterator
// per thread, made on first use; without one (ICU failing) the first code point stands alone.
std::string_view firstCharacter(std::string_view text) {
    thread_local const std::unique_ptr<icu::BreakIterator> breaks = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t end = 0;
    // `text` must hold at least one byte, since U8_FWD_1 reads one before it looks at the length;
    // monogramTitle answers "?" for an empty domain before it gets here. For e followed by U+0301,
    // three bytes in all, this step gives end = 1, and the iterator below moves it to 3.
    U8_FWD_1(text.data(), end, length);
    if (breaks) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU calls do nothing once status holds a failure, so the one check after setText covers
        // the opening as well. A null first argument makes ICU allocate the UText, which
        // utext_close must release.
        UText* utext = utext_openUTF8(nullptr, text.data(), length, &status);
        breaks->setText(utext, status);
        // Over UTF-8 text the boundaries are byte offsets.
        if (U_SUCCESS(status)) {
            const std::int32_t boundary = breaks->following(0);
            if (boundary != icu::BreakIterator::DONE) end = boundary;
        }
        // The iterator still points at `text` afterwards, but reads nothing before the next
        // setText.
        utext_close(utext);
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace

// Needs a record that is not null. identity_ reads savedAccount and storage_ then moves it away,
// and members are initialised in the order the class declares them, so identity_ has to stay
// declared before storage_.
VXAccount::VXAccount(KRTSavedAccountPtr savedAccount, std::optional<VXSecurityRecommendation> recommendation)
    : securityRecommendation(std::move(recommendation)),
      identity_(makeIdentity(VXAccountUniqueID::forSavedAccount(*savedAccount))),
      storage_(std::move(savedAccount)) {}

// The data becomes shared and constant, so copies of the account refer to one MockData. The
// identity is derived from storage_ and so is set after it.
VXAccount::VXAccount(MockData mockData) : storage_(std::make_shared<const MockData>(std::move(mockData))) {
    identity_ = makeIdentity(uniqueIDForStorage(storage_));
}

bool operator==(const VXAccount::MockData& a, const VXAccount::MockData& b) {
    // Two generators match when they are the same object, when both are absent, or when their
    // contents are equal; one present and one absent do not match.
    const bool sameGenerator = a.totpGenerator == b.totpGenerator ||
                               (a.totpGenerator && b.totpGenerator && *a.totpGenerator == *b.totpGenerator);
    return a.user == b.user && a.password == b.password && a.userVisibleDomain == b.userVisibleDomain &&
           a.highLevelDomain == b.highLevelDomain && a.creationDate == b.creationDate && a.sites == b.sites &&
           a.notesEntry == b.notesEntry && a.customTitle == b.customTitle &&
           a.creationDateForPasskey == b.creationDateForPasskey && a.isOneTimeSharable == b.isOneTimeSharable &&
           sameGenerator && a.passkeyCredentialID == b.passkeyCredentialID &&
           a.passkeyRelyingPartyID == b.passkeyRelyingPartyID && a.passkeyUserHandle == b.passkeyUserHandle &&
           a.groupID == b.groupID;
}

// Covers the same fields as operator== above. A field hashed here but not compared there would let
// equal data hash differently.
std::size_t VXAccount::MockData::hash() const {
    return vx::hashing::hashAll(user, password, userVisibleDomain, highLevelDomain, creationDate, sites, notesEntry, customTitle,
                                creationDateForPasskey, isOneTimeSharable, totpGenerator, passkeyCredentialID, passkeyRelyingPartyID,
                                passkeyUserHandle, groupID);
}

std::shared_ptr<const VXAccount::Identity> VXAccount::makeIdentity(VXAccountUniqueID uniqueID) {
    auto id = uniqueID.description();
    return std::make_shared<const Identity>(Identity{std::move(id), std::move(uniqueID)});
}

// Works from the storage alone, not from identity_, so it can run in a constructor before
// identity_ is set and again in generateNewID, which changes the group.
VXAccountUniqueID VXAccount::uniqueIDForStorage(const Storage& storage) {
    if (auto* saved = std::get_if<KRTSavedAccountPtr>(&storage)) return VXAccountUniqueID::forSavedAccount(**saved);
    const auto& m = *std::get<std::shared_ptr<const MockData>>(storage);
    VXAccountCombinedUniqueID id;
    id.customTitle = m.customTitle;
    id.userName = m.user;
    id.protectionSpaces = m.sites;
    id.passkeyRelyingPartyID = m.passkeyRelyingPartyID;
    id.passkeyCredentialID = m.passkeyCredentialID;
    id.groupID = m.groupID;
    return VXAccountUniqueID(std::move(id));
}

KRTSavedAccountPtr VXAccount::savedAccount() const {
    if (auto* saved = std::get_if<KRTSavedAccountPtr>(&storage_)) return *saved;
    return nullptr;
}

// Stands for a whole method body: both branches return, and the last statement gets its semicolon
// from the place of use. m is the demonstration data and r the record; (void)m keeps mock
// expressions that ignore m from raising a warning about an unused variable.
#define VX_READ(mockExpr, savedExpr)                                  \
    if (const auto* m = mockData()) { (void)m; return mockExpr; }    \
    const auto& r = *std::get<KRTSavedAccountPtr>(storage_);           \
    return savedExpr

std::optional<std::string> VXAccount::userName() const {
    if (const auto* m = mockData()) return nonEmpty(m->user);
    const auto& r = *std::get<KRTSavedAccountPtr>(storage_);
    // Compared with ==, not tested as a bit: a record that also holds a password or passkey shows
    // its own user name. For a sign-in record alone, the contributor's name is used in a group,
    // and the primary account's full name otherwise.
    if (r.credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic) {
        if (auto contributor = originalContributorDisplayName()) return nonEmpty(std::move(contributor));
        return primaryAccountFullName();
    }
    return nonEmpty(r.user());
}

// Having exactly one @ is the whole test, so "a@b" passes and "a@b@c" gives nothing.
std::optional<std::string> VXAccount::userNameAsEmailAddress() const {
    auto name = userName();
    // "@" is one byte that no other character's encoding holds: counting bytes counts characters.
    if (!name || std::count(name->begin(), name->end(), '@') != 1) return std::nullopt;
    return name;
}

std::optional<std::string> VXAccount::password() const { VX_READ(m->password, r.password()); }
std::optional<std::string> VXAccount::notesEntry() const { VX_READ(m->notesEntry, r.notesEntry()); }
std::optional<std::string> VXAccount::customTitle() const { VX_READ(nonEmpty(m->customTitle), nonEmpty(r.customTitle())); }
std::optional<std::string> VXAccount::userVisibleDomain() const {
    VX_READ(nonEmpty(m->userVisibleDomain), nonEmpty(r.userVisibleDomain()));
}
std::optional<std::string> VXAccount::highLevelDomain() const {
    VX_READ(std::optional<std::string>(m->highLevelDomain), r.highLevelDomain());
}
std::string VXAccount::effectiveTitle() const { VX_READ(m->customTitle ? *m->customTitle : m->userVisibleDomain, r.effectiveTitle()); }
std::string VXAccount::titleForSorting() const {
    VX_READ(m->customTitle ? *m->customTitle : m->userVisibleDomain, r.effectiveTitleForSorting());
}
// Avoids a copy. For demonstration data the view points into the shared MockData and holds while
// some account still refers to it.
std::string_view VXAccount::titleForSortingView() const {
    VX_READ(m->customTitle ? std::string_view(*m->customTitle) : std::string_view(m->userVisibleDomain), r.effectiveTitleView());
}

std::string VXAccount::userVisibleDomainIfPossibleOrEffectiveTitle() const {
    if (const auto* m = mockData()) {
        if (!m->userVisibleDomain.empty()) return m->userVisibleDomain;
        return m->customTitle ? *m->customTitle : m->userVisibleDomain;
    }
    const auto& r = *std::get<KRTSavedAccountPtr>(storage_);
    auto domain = r.userVisibleDomain();
    return domain.empty() ? r.effectiveTitle() : domain;
}

std::string VXAccount::websiteForSorting() const {
    if (const auto* m = mockData()) return m->customTitle ? *m->customTitle : m->userVisibleDomain;
    const auto& r = *std::get<KRTSavedAccountPtr>(storage_);
    return r.hasValidWebsite() ? userVisibleDomainIfPossibleOrEffectiveTitle() : r.effectiveTitleForSorting();
}

std::string VXAccount::monogramTitle() const {
    if (const auto* m = mockData()) {
        if (m->userVisibleDomain.empty()) return "?";
        return std::string(firstCharacter(m->userVisibleDomain));
    }
    return std::get<KRTSavedAccountPtr>(storage_)->monogramCharacter();
}

std::vector<std::string> VXAccount::sites() const { VX_READ(m->sites, r.sites()); }
std::vector<std::string> VXAccount::userVisibleSites() const { VX_READ(m->sites, r.userVisibleSites()); }
std::vector<std::string> VXAccount::additionalSites() const { VX_READ(std::vector<std::string>{}, r.additionalSites()); }
std::optional<outside::Date> VXAccount::creationDate() const { VX_READ(m->creationDate, r.creationDate()); }
outside::Date VXAccount::lastModifiedDate() const {
    // A missing date goes opposite ways: demonstration data counts as changed now, so the answer
    // moves with each call, while a record falls back to kDistantPast.
    VX_READ(m->creationDate.value_or(outside::Date::now()), r.lastModifiedDate().value_or(kDistantPast));
}
std::optional<outside::Date> VXAccount::creationDateForPasskey() const { VX_READ(m->creationDateForPasskey, r.creationDateForPasskey()); }

KRTSavedAccountCredentialTypes VXAccount::credentialTypes() const {
    // Demonstration data has no stored type, so the bits follow from its contents: a password that
    // is not empty and a passkey identifier give both bits, while an empty password adds none.
    if (const auto* m = mockData()) {
        KRTSavedAccountCredentialTypes t = 0;
        if (m->password && !m->password->empty()) t |= KRTSavedAccountCredentialTypePassword;
        if (m->passkeyCredentialID) t |= KRTSavedAccountCredentialTypePasskey;
        return t;
    }
    return std::get<KRTSavedAccountPtr>(storage_)->credentialTypes();
}

bool VXAccount::hasPasswordCredential() const {
    auto pw = password();
    return (credentialTypes() & KRTSavedAccountCredentialTypePassword) && pw && !pw->empty();
}

std::optional<KRTSavedAccount::PasskeyCredentialID> VXAccount::passkeyCredentialID() const {
    VX_READ(m->passkeyCredentialID, r.passkeyCredentialID());
}
std::optional<KRTSavedAccount::PasskeyRelyingPartyID> VXAccount::passkeyRelyingPartyID() const {
    VX_READ(m->passkeyRelyingPartyID, r.passkeyRelyingPartyID());
}
std::optional<std::string> VXAccount::passkeyUserHandle() const { VX_READ(m->passkeyUserHandle, r.passkeyUserHandle()); }

std::shared_ptr<const KRTTOTPGenerator> VXAccount::totpGenerator() const {
    if (const auto* m = mockData()) return m->totpGenerator;
    // The first generator is the one offered, as a new copy on each call, so compare what two
    // results hold rather than their pointers.
    const auto& generators = std::get<KRTSavedAccountPtr>(storage_)->totpGenerators();
    if (generators.empty()) return nullptr;
    return std::make_shared<const KRTTOTPGenerator>(generators.front());
}

bool VXAccount::isOneTimeSharable() const { VX_READ(m->isOneTimeSharable, r.isOneTimeSharable()); }
bool VXAccount::hasValidWebsite() const { VX_READ(false, r.hasValidWebsite()); }
bool VXAccount::hasIncorrectSavedPassword() const {
    VX_READ(false, r.automaticSecurityUpgradeInfo() && r.automaticSecurityUpgradeInfo()->hasInvalidSavedCredentials());
}
bool VXAccount::userIsNeverSaveMarker() const { VX_READ(false, r.userIsNeverSaveMarker()); }
bool VXAccount::isRecentlyDeleted() const { VX_READ(false, r.isRecentlyDeleted()); }
std::optional<KRTSavedAccount::GroupID> VXAccount::groupID() const { VX_READ(m->groupID, r.sharedGroupID()); }

#undef VX_READ

std::optional<std::string> VXAccount::originalContributorDisplayName() const {
    const auto* record = savedAccountRecord();
    // Demonstration data has no record, so inside a group the manager is asked without a
    // participant.
    return contributorNameIn(groupID(), record ? record->originalContributorParticipantID() : std::nullopt,
                             record && record->isCurrentUserOriginalContributor());
}

// Only saved records of a group that another member shared name a contributor; the user's own
// (which carry no participant) are not said to come from "Unknown".
std::optional<std::string> VXAccount::contributedByDisplayName() const {
    const auto* record = savedAccountRecord();
    if (!record || record->isCurrentUserOriginalContributor()) return std::nullopt;
    return originalContributorDisplayName();
}

// Packs the row's badges into a number from 0 to 5: 1 for a group, plus 2 for a high-priority or 4
// for a standard recommendation. A grouped account with a standard one gives 1 + 4 = 5. The sums
// do not overlap, so different badges give different keys.
int VXAccount::rowBadgeKey() const {
    int key = groupID() ? 1 : 0;
    if (securityRecommendation) {
        if (securityRecommendation->status() == VXSecurityRecommendation::Status::highPriority) key += 2;
        if (securityRecommendation->status() == VXSecurityRecommendation::Status::standard) key += 4;
    }
    return key;
}

// Gives the text id the account would have in another group, or in none, and leaves the account
// unchanged. The identifier is built afresh because identity_ is shared between copies and
// constant.
std::string VXAccount::generateNewID(const VXAccount& account, const std::optional<KRTSavedAccount::GroupID>& groupID) {
    auto id = uniqueIDForStorage(account.storage_);
    id.setGroupID(groupID);
    return id.description();
}

KRTSavedAccount::StableID VXAccount::stableID() const {
    // siteList stays absent, rather than empty, when there are no sites, except for a record
    // backed by a UUID domain: that domain, if present, then serves as the single site.
    std::optional<std::vector<std::string>> siteList;
    if (auto list = sites(); !list.empty()) {
        siteList = std::move(list);
    } else if (auto record = savedAccount(); record && record->isBackedByUUIDHighLevelDomain()) {
        if (auto domain = record->highLevelDomain()) siteList = std::vector<std::string>{*domain};
    }
    std::optional<KRTSavedAccount::SIWZClientID> clientID;
    std::optional<KRTSavedAccount::SIWZUserID> userID;
    if (auto signIn = signInWithZanticAccount()) {
        clientID = signIn->clientID;
        userID = signIn->userID;
    }
    return KRTSavedAccount::StableID::make(userName(), siteList, passkeyCredentialID(), passkeyRelyingPartyID(), groupID(),
                                           clientID, userID);
}

bool operator==(const VXAccount& a, const VXAccount& b) {
    // Copies share one identity object, so the pointer test settles that case cheaply; otherwise
    // the text and the full identifier must both match.
    if (a.identity_ != b.identity_ && (a.id() != b.id() || !(a.uniqueID() == b.uniqueID()))) return false;
    if (a.storage_.index() != b.storage_.index()) return false;
    if (auto* ra = std::get_if<KRTSavedAccountPtr>(&a.storage_)) {
        const auto& rb = std::get<KRTSavedAccountPtr>(b.storage_);
        if (ra->get() != rb.get() && !(*ra)->isEqual(*rb)) return false;
    } else if (a.mockData() != b.mockData() && !(*a.mockData() == *b.mockData())) {
        return false;
    }
    return a.securityRecommendation == b.securityRecommendation;
}

// With two demonstration accounts a < b and b < a are both true, so this is no strict order.
// std::sort requires one; sort accounts with sortByAccountOrder.
bool operator<(const VXAccount& a, const VXAccount& b) {
    auto* ra = a.savedAccountRecord();
    auto* rb = b.savedAccountRecord();
    // Demonstration data on either side is less than the other side.
    if (!ra || !rb) return true;
    return ra->compare(*rb) < 0;
}

void VXAccount::sortByAccountOrder(std::vector<VXAccount>& accounts) {
    // A merge sort that reads `<` only to pick which run to take from next: it stays in bounds
    // and ends whatever the comparison answers, and is stable where the comparison is an order.
    const std::size_t n = accounts.size();
    if (n < 2) return;
    std::vector<VXAccount> buffer;
    buffer.reserve(n);
    // Each pass merges neighbouring runs of `width` accounts and then doubles it: five accounts
    // take passes of 1, 2 and 4.
    for (std::size_t width = 1; width < n; width *= 2) {
        buffer.clear();
        for (std::size_t from = 0; from < n; from += 2 * width) {
            // min cuts the last runs to the end of the list. With n = 5, width = 2 and from = 4,
            // mid and to are both 5, so the lone run is moved over unchanged.
            const std::size_t mid = std::min(from + width, n), to = std::min(from + 2 * width, n);
            std::size_t i = from, j = mid;
            while (i < mid && j < to) buffer.push_back(std::move(accounts[accounts[j] < accounts[i] ? j++ : i++]));
            while (i < mid) buffer.push_back(std::move(accounts[i++]));
            while (j < to) buffer.push_back(std::move(accounts[j++]));
        }
        // The merged pass becomes the input of the next one. The buffer now holds moved-from
        // accounts, which is why each pass starts by clearing it.
        accounts.swap(buffer);
    }
}

std::size_t VXAccount::hash() const {
    // Memberwise, in declaration order: id, unique identifier, storage (its kind, then the
    // record's own hash or every demonstration field), recommendation (presence, then value).
    std::size_t seed = 0;
    feed(seed, id());
    vx::hashing::mix(seed, uniqueID().hash());
    vx::hashing::mix(seed, storage_.index());
    if (auto r = savedAccount()) vx::hashing::mix(seed, r->hash());
    else vx::hashing::mix(seed, mockData()->hash());
    vx::hashing::mix(seed, securityRecommendation ? 1 : 0);
    if (securityRecommendation) vx::hashing::mix(seed, securityRecommendation->hash());
    return seed;
}

// Gives nothing for demonstration data or for a record from which no sign-in account can be made.
std::optional<VXSignInWithZanticAccount> VXAccount::signInWithZanticAccount() const {
    auto record = savedAccount();
    if (!record) return std::nullopt;
    auto account = VXSignInWithZanticAccount::fromSavedAccount(*record);
    if (!account) return std::nullopt;
    account->accountOwnerFullName = primaryAccountFullName();
    auto contributor = originalContributorDisplayName();
    // In a group the contributor's name wins even when it comes back empty, which leaves the
    // display name absent; the owner's full name is used when there is no contributor at all.
    if (contributor) account->accountOwnerDisplayName = nonEmpty(std::move(contributor));
    else account->accountOwnerDisplayName = account->accountOwnerFullName;
    account->accountOwnerPrimaryEmail = primaryAccountEmail();
    return account;
}
