#include "Lockwell/Model/VXAccount.h"

#include <string_view>
#include <utility>

#include "Keystile/PasswordManagerSupport/HZAccountSharingGroupMemberDataManager.h"
#include "Outside/Marrowin/OneTimeCodes/KRTTOTPGenerator.h"
#include "Outside/Marrowin/Support/KRTLog.h"
#include "Outside/VendorAccounts/VendorAccountStore.h"

namespace {

std::optional<std::string> nonEmpty(std::optional<std::string> s) {
    if (!s || s->empty()) return std::nullopt;
    return s;
}

void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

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

// The name of the member who shared the account into its group; absent in the personal store.
std::optional<std::string> originalContributorDisplayName(const KRTSavedAccount& record) {
    if (!record.sharedGroupID()) return std::nullopt;
    return _HZAccountSharingGroupMemberDataManager::sharedManager()->displayNameForOriginalContributorParticipantID(
        record.originalContributorParticipantID(), record.sharedGroupID()->rawValue);
}

// The code point at `at` of UTF-8 `text` and its length in bytes (a stray byte counts alone).
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 1 || at + length > text.size()) return {lead, 1};
    auto value = static_cast<char32_t>(lead & (0x7F >> length));
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        value = (value << 6) | static_cast<char32_t>(next & 0x3F);
    }
    return {value, length};
}

// Code points that belong to the character before them: combining marks, variation
// selectors and skin-tone modifiers.
bool extendsCharacter(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
           (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0100 && c <= 0xE01EF);
}

// The first character of `text` as a reader sees it: its first code point with the marks that
// extend it, and what a zero-width joiner joins to it.
std::string_view firstCharacter(std::string_view text) {
    constexpr char32_t kZeroWidthJoiner = 0x200D;
    std::size_t end = codePointAt(text, 0).second;
    while (end < text.size()) {
        const auto [c, length] = codePointAt(text, end);
        if (extendsCharacter(c)) {
            end += length;
        } else if (c == kZeroWidthJoiner && end + length < text.size()) {
            end += length + codePointAt(text, end + length).second;
        } else {
            break;
        }
    }
    return text.substr(0, end);
}

}  // namespace

VXAccount::VXAccount(KRTSavedAccountPtr savedAccount, std::optional<VXSecurityRecommendation> recommendation)
    : securityRecommendation(std::move(recommendation)),
      identity_(makeIdentity(VXAccountUniqueID::forSavedAccount(*savedAccount))),
      storage_(std::move(savedAccount)) {}

VXAccount::VXAccount(MockData mockData) : storage_(std::make_shared<const MockData>(std::move(mockData))) {
    identity_ = makeIdentity(uniqueIDForStorage(storage_));
}

std::shared_ptr<const VXAccount::Identity> VXAccount::makeIdentity(VXAccountUniqueID uniqueID) {
    auto id = uniqueID.description();
    return std::make_shared<const Identity>(Identity{std::move(id), std::move(uniqueID)});
}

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

#define VX_READ(mockExpr, savedExpr)                                  \
    if (const auto* m = mockData()) { (void)m; return mockExpr; }    \
    const auto& r = *std::get<KRTSavedAccountPtr>(storage_);           \
    return savedExpr

std::optional<std::string> VXAccount::userName() const {
    if (const auto* m = mockData()) return nonEmpty(m->user);
    const auto& r = *std::get<KRTSavedAccountPtr>(storage_);
    if (r.credentialTypes() == KRTSavedAccountCredentialTypeSignInWithZantic) {
        if (auto contributor = originalContributorDisplayName(r)) return nonEmpty(std::move(contributor));
        return primaryAccountFullName();
    }
    return nonEmpty(r.user());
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
    VX_READ(m->creationDate.value_or(outside::Date::now()), r.lastModifiedDate().value_or(outside::Date{-1e300}));
}
std::optional<outside::Date> VXAccount::creationDateForPasskey() const { VX_READ(m->creationDateForPasskey, r.creationDateForPasskey()); }

KRTSavedAccountCredentialTypes VXAccount::credentialTypes() const {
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

int VXAccount::rowBadgeKey() const {
    int key = groupID() ? 1 : 0;
    if (securityRecommendation) {
        if (securityRecommendation->status() == VXSecurityRecommendation::Status::highPriority) key += 2;
        if (securityRecommendation->status() == VXSecurityRecommendation::Status::standard) key += 4;
    }
    return key;
}

std::string VXAccount::generateNewID(const VXAccount& account, const std::optional<KRTSavedAccount::GroupID>& groupID) {
    auto id = uniqueIDForStorage(account.storage_);
    id.setGroupID(groupID);
    return id.description();
}

KRTSavedAccount::StableID VXAccount::stableID() const {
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

bool operator<(const VXAccount& a, const VXAccount& b) {
    auto ra = a.savedAccount();
    auto rb = b.savedAccount();
    if (ra && rb) return ra->compare(*rb) < 0;
    if (ra) return true;    // saved before demonstration data
    if (rb) return false;
    return a.id() < b.id();
}

std::size_t VXAccount::hash() const {
    std::size_t seed = std::hash<std::string>{}(id());
    combine(seed, storage_.index());
    if (auto r = savedAccount()) combine(seed, r->hash());
    combine(seed, securityRecommendation ? securityRecommendation->hash() + 1 : 0);
    return seed;
}

std::optional<VXSignInWithZanticAccount> VXAccount::signInWithZanticAccount() const {
    auto record = savedAccount();
    if (!record) return std::nullopt;
    auto account = VXSignInWithZanticAccount::fromSavedAccount(*record);
    if (!account) return std::nullopt;
    account->accountOwnerFullName = primaryAccountFullName();
    auto contributor = originalContributorDisplayName(*record);
    if (contributor) account->accountOwnerDisplayName = nonEmpty(std::move(contributor));
    else account->accountOwnerDisplayName = account->accountOwnerFullName;
    account->accountOwnerPrimaryEmail = primaryAccountEmail();
    return account;
}
