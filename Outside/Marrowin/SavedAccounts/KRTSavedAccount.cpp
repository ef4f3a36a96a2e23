/*
 * Holds one saved account as a record that is read but not edited, and turns it into sortable,
 * searchable and storable forms. The constructor splits the given fields into a common part and an
 * occasional part, then packs the title and user name into a numeric sort key. High-level domains
 * and the lower-case search buffer are made on first use and kept with the record. A search splits
 * its pattern into words and weighs each one against that buffer; sorting tries the numeric key
 * before the full texts. Storage goes through encodedFields and decodeFields, which must agree on
 * every key and on the form number that tells decoding what to fill in.
 */
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccount.h"

#include "Outside/Base/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/DataEncoding.h"
#include "Outside/Base/HighLevelDomain.h"
#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTFeatureAvailability.h"
#include "Outside/Base/LocalizedFormat.h"
#include "Outside/Base/UUID.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountAppURL.h"
#include "Outside/Marrowin/SavedAccounts/KRTSavedAccountTextSearch.h"
#include "Outside/Marrowin/Support/KRTLookUpLocalizedString.h"

using outside::Date;
using outside::Value;
using outside::marrowin::ProtectionSpace;

namespace {

std::string withoutWWW(const std::string& host) { return host.rfind("www.", 0) == 0 ? host.substr(4) : host; }

// Weight of `token` against `field`: exact, prefix, start of a word, anywhere.
int weigh(std::string_view field, std::string_view token, int exact, int prefix, int word, int anywhere,
          std::size_t* where = nullptr) {
    // An empty token would be found at place 0 of any field and score as a prefix, so it is turned
    // away first.
    if (field.empty() || token.empty()) return 0;
    if (field == token) {
        if (where) *where = 0;
        return exact;
    }
    auto at = field.find(token);
    if (at == std::string_view::npos) return 0;
    if (where) *where = at;
    // With a match at 0 answered here, each place the loop below looks at is at least 1, which
    // makes field[pos - 1] a valid read.
    if (at == 0) return prefix;
    // A later place may weigh more than the first. In "bigbank bank", "bank" is found at 3 inside
    // a word, then at 8 after a space, so the result is `word` and `where` moves from 3 to 8.
    for (auto pos = at; pos != std::string_view::npos; pos = field.find(token, pos + 1)) {
        // The cast matters: isalnum is undefined for negative values, and a plain char holding a
        // UTF-8 byte can be negative.
        if (!std::isalnum(static_cast<unsigned char>(field[pos - 1]))) {
            if (where) *where = pos;
            return word;
        }
    }
    return anywhere;
}

// An absent text becomes a null Value. encodedFields drops nulls, while StableID::make keeps them
// in their place in the array.
Value optionalString(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
Value optionalDate(const std::optional<Date>& d) { return d ? Value(*d) : Value(); }

// A missing key and a value that is not a string both read as absent, so one badly typed entry
// does not fail a whole record.
std::optional<std::string> readString(const Value& dict, std::string_view key) {
    auto* v = dict.find(key);
    if (!v || !v->asString()) return std::nullopt;
    return *v->asString();
}
std::optional<Date> readDate(const Value& dict, std::string_view key) {
    auto* v = dict.find(key);
    return v ? v->asDate() : std::nullopt;
}
// Missing and non-boolean values both read as false, which lets encoding leave out a flag that is
// not set.
bool readBool(const Value& dict, std::string_view key) {
    auto* v = dict.find(key);
    return v && v->asBool().value_or(false);
}
// Elements that are not strings are skipped, so the result can be shorter than the stored array
// and positions need not match.
std::vector<std::string> readStrings(const Value& dict, std::string_view key) {
    std::vector<std::string> out;
    if (auto* v = dict.find(key); v && v->asArray()) {
        for (const auto& e : *v->asArray()) {
            if (e.asString()) out.push_back(*e.asString());
        }
    }
    return out;
}
Value strings(const std::vector<std::string>& list) {
    Value::Array a;
    for (const auto& s : list) a.emplace_back(s);
    return a;
}

}  // namespace

// Wraps the identifier in a dictionary under "id", the shape decode() reads back. If encoding
// fails the result is an empty string.
std::string KRTSavedAccount::StableID::encoded() const {
    auto text = outside::json::encode(Value(Value::Dictionary{{"id", Value(rawValue)}}));
    return text ? *text : std::string();
}

std::optional<KRTSavedAccount::StableID> KRTSavedAccount::StableID::decode(std::string_view bytes) {
    auto value = outside::json::decode(bytes);
    if (!value) return std::nullopt;
    auto id = readString(*value, "id");
    // An empty identifier is refused like a missing one, so a decoded StableID has text in it.
    if (!id || id->empty()) return std::nullopt;
    return StableID{*id};
}

// The identifier is kept as Base64 text, not raw bytes; passkeyCredentialIDBytes is the way back
// and gives nothing if the text does not decode.
KRTSavedAccount::PasskeyCredentialID KRTSavedAccount::passkeyCredentialIDWithBytes(std::span<const std::uint8_t> bytes) {
    return PasskeyCredentialID{outside::base64Encode(bytes)};
}

std::optional<outside::Data> KRTSavedAccount::passkeyCredentialIDBytes(const PasskeyCredentialID& credentialID) {
    auto bytes = outside::base64Decode(credentialID.rawValue);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Derives an identifier from the account's describing values alone, so equal values give equal
// identifiers. The order of sites counts too: {"a", "b"} and {"b", "a"} give different ones.
KRTSavedAccount::StableID KRTSavedAccount::StableID::make(
    const std::optional<std::string>& userName, const std::optional<std::vector<std::string>>& sites,
    const std::optional<PasskeyCredentialID>& passkeyCredentialID, const std::optional<PasskeyRelyingPartyID>& passkeyRelyingPartyID,
    const std::optional<GroupID>& groupID, const std::optional<SIWZClientID>& clientID, const std::optional<SIWZUserID>& userID) {
    // A JSON array in a fixed order: every value is quoted by the encoder, so no two
    // descriptions share a text, and null keeps "absent" apart from "empty".
    Value::Array parts;
    // The seven places are fixed. For user "ann", sites {"a.com"} and nothing else, the array is
    // "ann", then ["a.com"], then five nulls. Moving or inserting a place would change the
    // identifier of existing accounts.
    parts.emplace_back(optionalString(userName));
    parts.emplace_back(sites ? strings(*sites) : Value());
    parts.emplace_back(passkeyCredentialID ? Value(passkeyCredentialID->rawValue) : Value());
    parts.emplace_back(passkeyRelyingPartyID ? Value(passkeyRelyingPartyID->rawValue) : Value());
    parts.emplace_back(groupID ? Value(groupID->rawValue) : Value());
    parts.emplace_back(clientID ? Value(clientID->rawValue) : Value());
    parts.emplace_back(userID ? Value(userID->rawValue) : Value());
    auto text = outside::json::encode(Value(std::move(parts)));
    return StableID{text ? *text : std::string()};
}

std::shared_ptr<const KRTSavedAccount> KRTSavedAccount::make(Fields&& fields) {
    return std::make_shared<const KRTSavedAccount>(std::move(fields));
}

namespace {
unsigned char savedAccountLowered(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only A to Z change, whatever the locale. Bytes of 0x80 and above pass through as unsigned
    // values, so non-ASCII UTF-8 text orders after ASCII.
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Orders as the lower-case (ASCII) copies of both texts would, without making them.
std::weak_ordering savedAccountCompareLowered(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    // The first differing byte decides. "Bank" and "bank" have none and come out equivalent, which
    // is why the ordering is weak.
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto x = savedAccountLowered(a[i]), y = savedAccountLowered(b[i]); x != y) return x <=> y;
    }
    // One text begins the other here, so the shorter comes first: "bank" before "bank2".
    return a.size() <=> b.size();
}

// Eight bytes of a sort key from `from` on, lowered and big-endian, so that comparing the
// numbers compares the lower-case bytes as strings do; a shorter text is padded with zero
// bytes, which never order it after a longer one it begins.
std::uint64_t savedAccountKeyWord(std::string_view text, std::size_t from) {
    std::uint64_t word = 0;
    // For "Ab" from 0 the word is 0x6162000000000000: the lowered bytes 0x61 and 0x62 on top, then
    // six zero bytes. A `from` at or past the end gives 0.
    for (std::size_t i = from; i < from + 8; ++i) word = (word << 8) | (i < text.size() ? savedAccountLowered(text[i]) : 0u);
    return word;
}

std::uint32_t savedAccountKeyLength(std::string_view text) {
    // Clamping before the cast keeps an enormous length from wrapping round to a small one.
    return static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX));
}
}  // namespace

KRTSavedAccount::Marks KRTSavedAccount::Marks::of(const CommonFields& f) {
    // The values are given by position, so this list has to follow the order in which Marks takes
    // them.
    return {f.revision,
            f.creationDate,
            f.lastModifiedDate,
            f.lastUsedDate,
            f.recentlyDeletedDate,
            f.hiddenWarningIssueTypes,
            f.isDiskwardRecoveryKey,
            f.userIsNeverSaveMarker,
            f.isOneTimeSharable};
}

KRTSavedAccount::KRTSavedAccount(Fields&& fields)
    : marks_(Marks::of(fields)), common_(std::make_unique<const CommonFields>(std::move(static_cast<CommonFields&>(fields)))) {
    // The move above took only the CommonFields part of `fields`, so the occasional part is still
    // whole here. When it is empty nothing is allocated and occasional_ stays null.
    if (!fields.OccasionalFields::empty()) {
        occasional_ = std::make_shared<const OccasionalFields>(std::move(static_cast<OccasionalFields&>(fields)));
    }
    // Comes last because the title can come from the common part or from the sign-in record in the
    // occasional part; both must be in place before the key is computed.
    setSortKey();
}

// Packs the first 16 lowered bytes of the title, the first 8 of the user name and both lengths
// into integers. Texts that differ only beyond those bytes share the same words, so compare()
// still needs the full texts for a tie.
void KRTSavedAccount::setSortKey() {
    const auto title = effectiveTitleView();
    const auto user = sortUserView();
    sortKey_.title[0] = savedAccountKeyWord(title, 0);
    sortKey_.title[1] = savedAccountKeyWord(title, 8);
    sortKey_.user = savedAccountKeyWord(user, 0);
    sortKey_.titleLength = savedAccountKeyLength(title);
    sortKey_.userLength = savedAccountKeyLength(user);
}

// The common part is copied, while the occasional part is shared through its pointer, which is
// possible because it is const. The sort key is copied since it depends on the same texts. Kept
// domains and search keys are not carried over; the copy makes its own when asked.
KRTSavedAccount::KRTSavedAccount(const KRTSavedAccount& other)
    : marks_(other.marks_), common_(std::make_unique<const CommonFields>(other.common())), sortKey_(other.sortKey_) {
    occasional_ = other.occasional_;
}

KRTSavedAccount::~KRTSavedAccount() = default;

const KRTSavedAccount::OccasionalFields& KRTSavedAccount::noOccasionalFields() {
    // One empty value serves every caller of this method. As a function-local static it is built
    // once, even when several threads arrive together.
    static const OccasionalFields none;
    return none;
}

// Rebuilds the full set by assigning each base part in turn. The result is an independent copy
// that a caller can change and pass to make() for a new record.
KRTSavedAccount::Fields KRTSavedAccount::fields() const {
    Fields f;
    static_cast<CommonFields&>(f) = common();
    static_cast<OccasionalFields&>(f) = occasional();
    return f;
}

bool KRTSavedAccount::hasSidecarData() const {
    // User name, password, protection spaces and dates do not count here; a record holding only
    // those answers false.
    return notesEntry().has_value() || customTitle().has_value() || !totpGenerators().empty() || !additionalSites().empty() ||
           passkeyCredentialID().has_value() || signInWithZanticAccount().has_value() || !historyItems().empty() ||
           !sharedHistoryRecords().empty() || serviceName().has_value();
}

KRTSavedAccountCredentialTypes KRTSavedAccount::credentialTypes() const {
    KRTSavedAccountCredentialTypes types = 0;
    // A password counts only when it has text and the record is not a never-save marker. The other
    // types below are added independently, so one record can carry several bits.
    if (common().password && !common().password->empty() && !marks_.userIsNeverSaveMarker) {
        types |= KRTSavedAccountCredentialTypePassword;
    }
    if (occasional().passkeyCredentialID) types |= KRTSavedAccountCredentialTypePasskey;
    if (occasional().signInWithZanticAccount) types |= KRTSavedAccountCredentialTypeSignInWithZantic;
    if (marks_.isDiskwardRecoveryKey) types |= KRTSavedAccountCredentialTypeDiskwardRecoveryKey;
    return types;
}

std::vector<std::string> KRTSavedAccount::sites() const {
    std::vector<std::string> out;
    for (const auto& space : common().protectionSpaces) {
        // Keeps the order of first appearance. Two spaces that differ only in port or protocol
        // give one site, because just the host is compared.
        if (!space.host.empty() && std::find(out.begin(), out.end(), space.host) == out.end()) out.push_back(space.host);
    }
    return out;
}

namespace {
// Everything other than "http", the empty protocol included, is given 443.
int defaultPort(std::string_view protocol) { return protocol == "http" ? 80 : 443; }
}  // namespace

std::optional<std::string> KRTSavedAccount::wellKnownChangePasswordURL() const {
    const auto sites = siteURLStrings();
    if (sites.empty()) return std::nullopt;
    return sites.front() + "/.well-known/change-password";
}

bool KRTSavedAccount::isDebugAccountForAutomaticPasswordChange() const {
    if (!KRTFeatureAvailability::isInternalInstall()) return false;
    const auto testSites = outside::URL::parse(std::string(automaticPasswordChangeTestSiteBase));
    const auto sites = siteURLStrings();
    if (!testSites || sites.empty()) return false;
    const auto first = outside::URL::parse(sites.front());
    // Only the hosts are compared, so the protocol, port and path of the test address play no
    // part, and neither do sites after the first.
    return first && first->host() == testSites->host();
}

// Unlike sites(), this keeps protocol and port, so one host saved under both http and https gives
// two entries.
std::vector<std::string> KRTSavedAccount::siteURLStrings() const {
    std::vector<std::string> out;
    for (const auto& space : common().protectionSpaces) {
        if (space.host.empty()) continue;
        const std::string protocol = space.protocol.empty() ? "https" : space.protocol;
        std::string url = protocol + "://" + space.host;
        if (space.port != 0 && space.port != defaultPort(protocol)) url += ":" + std::to_string(space.port);
        if (std::find(out.begin(), out.end(), url) == out.end()) out.push_back(std::move(url));
    }
    return out;
}

// Ports agree when equal, or when both are the default of their own protocol. A space saved for
// http with port 0 counts as 80 and agrees with https on 443, so moving a site to https keeps its
// match; a space on 8443 does not agree with 443.
bool KRTSavedAccount::portsAgree(const outside::marrowin::ProtectionSpace& space, std::string_view protocol, int port) {
    const int saved = space.port == 0 ? defaultPort(space.protocol) : space.port;
    return saved == port || (saved == defaultPort(space.protocol) && port == defaultPort(protocol));
}

std::vector<std::string> KRTSavedAccount::userVisibleSites() const {
    std::vector<std::string> out;
    for (const auto& site : sites()) {
        auto visible = withoutWWW(site);
        if (std::find(out.begin(), out.end(), visible) == out.end()) out.push_back(visible);
    }
    return out;
}

std::optional<std::string> KRTSavedAccount::highLevelDomain() const {
    if (const std::string* domain = keptHighLevelDomain()) return *domain;
    return std::nullopt;
}

// Gives a pointer into the kept list, so no string is copied. It belongs to the record and must
// not be used after it. Null means that no protection space has a host.
const std::string* KRTSavedAccount::keptHighLevelDomain() const {
    const auto& spaces = common().protectionSpaces;
    for (std::size_t i = 0; i < spaces.size(); ++i) {
        if (!spaces[i].host.empty()) return &protectionSpaceDomains()[i];
    }
    return nullptr;
}

// Holds one entry for each protection space, in the same order, and callers index both lists with
// the same number.
const std::vector<std::string>& KRTSavedAccount::protectionSpaceDomains() const {
    return protectionSpaceDomains_.get([&] {
        std::vector<std::string> made;
        made.reserve(common().protectionSpaces.size());
        for (const auto& space : common().protectionSpaces)
            made.push_back(space.host.empty() ? std::string() : outside::highLevelDomain(space.host).value_or(space.host));
        return made;
    });
}

// A host for which no high-level domain is found stands for itself, so a host that is nothing but
// a UUID can reach this test unchanged.
bool KRTSavedAccount::isBackedByUUIDHighLevelDomain() const {
    auto domain = highLevelDomain();
    return domain && outside::UUID::fromString(*domain).has_value();
}

std::vector<std::string> KRTSavedAccount::appIdentifiersFromAdditionalSites() const {
    std::vector<std::string> out;
    for (const auto& site : common().additionalSites) {
        auto url = KRTSavedAccountAppURL::appURLForURLString(site);
        // Sites that are not app URLs, and app URLs without an identifier, are passed over.
        // Repeated identifiers are kept.
        if (auto id = url ? KRTSavedAccountAppURL::appIDFromAppURL(*url) : std::nullopt) out.push_back(*id);
    }
    return out;
}

std::optional<std::string> KRTSavedAccount::firstAppBundleIdentifier() const {
    auto apps = appIdentifiersFromAdditionalSites();
    if (apps.empty()) return std::nullopt;
    return std::move(apps.front());
}

std::set<std::string> KRTSavedAccount::allHighLevelDomains() const {
    const auto& domains = keptAllHighLevelDomains();
    return {domains.begin(), domains.end()};
}

// Collects domains from protection spaces and additional sites, leaving out app URLs, which name
// an app and have no web domain. The list ends up sorted and without repeats.
const std::vector<std::string>& KRTSavedAccount::keptAllHighLevelDomains() const {
    return allHighLevelDomains_.get([&] {
        std::vector<std::string> out;
        const auto& spaces = common().protectionSpaces;
        const auto& spaceDomains = protectionSpaceDomains();
        for (std::size_t i = 0; i < spaces.size(); ++i) {
            // The app test reads the raw host, while the domain comes from the parallel list at
            // the same index.
            if (!spaces[i].host.empty() && !KRTSavedAccountAppURL::isAppURLString(spaces[i].host)) out.push_back(spaceDomains[i]);
        }
        for (const auto& site : common().additionalSites) {
            if (!site.empty() && !KRTSavedAccountAppURL::isAppURLString(site))
                out.push_back(outside::highLevelDomain(site).value_or(site));
        }
        // Sorting has to come first, because unique only removes repeats that stand next to each
        // other.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    });
}

// Answers with a view, so the title and sort code can read it without making strings. The view
// points into the record and lives no longer than it does.
std::string_view KRTSavedAccount::userVisibleDomainView() const {
    // With stored_ set, the answer comes from storedDomain_ and the fields are not read at all.
    if (stored_) return storedDomain_;
    // The first of userVisibleSites(): the first site, without its "www.".
    for (const auto& space : common().protectionSpaces) {
        if (space.host.empty()) continue;
        std::string_view host = space.host;
        return host.rfind("www.", 0) == 0 ? host.substr(4) : host;
    }
    // An account with no host is shown by the service name of its sign-in record; without that the
    // view is empty.
    if (occasional().signInWithZanticAccount) return occasional().signInWithZanticAccount->serviceName;
    return {};
}

std::string_view KRTSavedAccount::effectiveTitleView() const {
    if (stored_) return storedTitle_;
    // An empty custom title counts as none, so clearing it brings the domain back as the title.
    if (common_->customTitle && !common_->customTitle->empty()) return *common_->customTitle;
    return userVisibleDomainView();
}

std::string KRTSavedAccount::userVisibleDomain() const { return std::string(userVisibleDomainView()); }

std::string KRTSavedAccount::effectiveTitle() const { return std::string(effectiveTitleView()); }

namespace {

// A function-local static is built on first use, so the lock is ready even if another file's
// static initializer gets here early.
std::mutex& sharedGroupLookupsMutex() {
    static std::mutex mutex;
    return mutex;
}

KRTSavedAccount::SharedGroupLookups& installedSharedGroupLookups() {
    static KRTSavedAccount::SharedGroupLookups lookups;
    return lookups;
}

// Returns a copy made under the lock. The lookups then run with the lock released, so one that
// itself reaches setSharedGroupLookups does not deadlock.
KRTSavedAccount::SharedGroupLookups sharedGroupLookups() {
    std::lock_guard lock(sharedGroupLookupsMutex());
    return installedSharedGroupLookups();
}

}  // namespace

KRTSavedAccount::SharedGroupLookups KRTSavedAccount::setSharedGroupLookups(SharedGroupLookups lookups) {
    std::lock_guard lock(sharedGroupLookupsMutex());
    // After the swap `lookups` holds the previous set, which is returned so that a caller can put
    // it back later.
    std::swap(installedSharedGroupLookups(), lookups);
    return lookups;
}

std::string KRTSavedAccount::alertTitleForFailingToRecoverAccounts(const std::vector<std::shared_ptr<const KRTSavedAccount>>& records) {
    // A lone null record takes the counted wording, so the title is only asked of a record that
    // exists. An empty list also goes there, with a count of 0.
    const bool one = records.size() == 1 && records.front();
    const std::string format =
        one ? KRTLookUpLocalizedString("“%@” could not be recovered.") : KRTLookUpLocalizedString("%lu items could not be recovered.");
    auto filled = outside::formatLocalized(format, {one ? outside::Value(records.front()->effectiveTitle())
                                                        : outside::Value(static_cast<std::uint64_t>(records.size()))});
    // When the format cannot be filled in, its unfilled text is shown, so the alert still has a
    // title.
    return filled.ok() ? std::move(filled).value() : format;
}

std::optional<std::string> KRTSavedAccount::sharedGroupName() const {
    const auto& group = sharedGroupID();
    return group ? sharedGroupName(*group) : std::nullopt;
}

// Nothing is returned both when no lookup is installed and when the lookup knows no name, so
// callers can't tell the two apart.
std::optional<std::string> KRTSavedAccount::sharedGroupName(const GroupID& group) {
    const auto lookups = sharedGroupLookups();
    return lookups.groupName ? lookups.groupName(group) : std::nullopt;
}

bool KRTSavedAccount::hasSameUsernameAndHighLevelDomainAsOtherSharedSavedAccounts() const {
    // An account outside any group is answered here, without taking the lock or running the
    // lookup.
    if (!sharedGroupID()) return false;
    const auto lookups = sharedGroupLookups();
    return lookups.hasSameUsernameAndHighLevelDomainAsOtherSharedSavedAccounts &&
           lookups.hasSameUsernameAndHighLevelDomainAsOtherSharedSavedAccounts(*this);
}

std::string KRTSavedAccount::effectiveTitleForSorting() const { return outside::asciiLowercase(effectiveTitleView()); }

// Takes the title's first UTF-8 character: "bank" gives "B", and a title starting with "é" gives
// its two bytes unchanged. An empty title gives "?".
std::string KRTSavedAccount::monogramCharacter() const {
    auto title = effectiveTitle();
    if (title.empty()) return "?";
    auto first = static_cast<unsigned char>(title[0]);
    // The lead byte tells the length: below 0x80 one byte, from 0xF0 four, from 0xE0 three,
    // otherwise two. The min() below keeps a title cut off in mid-character from being read past
    // its end.
    std::size_t length = first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    auto out = title.substr(0, std::min(length, title.size()));
    // Only a one-byte character is raised; toupper works on single bytes and would spoil part of a
    // longer sequence.
    if (length == 1) out[0] = static_cast<char>(std::toupper(first));
    return out;
}

bool KRTSavedAccount::hasValidWebsite() const { return highLevelDomain().has_value(); }

std::int64_t KRTSavedAccount::automaticPasswordChangeAccountLevelEligibility() const {
    const auto& info = automaticSecurityUpgradeInfo();
    // No information is a third answer of its own, distinct from being known as ineligible.
    if (!info) return eligibilityUnknown;
    return info->supportsAutomaticUpgrades ? eligible : ineligible;
}

bool KRTSavedAccount::automaticPasswordChangeSiteEligibilityWithHasReliableChangePasswordURL(bool hasReliableChangePasswordURL) const {
    // All of these must hold together. Unknown eligibility is not equal to `eligible`, so it fails
    // here just as `ineligible` does.
    return hasReliableChangePasswordURL && automaticPasswordChangeAccountLevelEligibility() == eligible && password() && hasValidWebsite() &&
           !userIsNeverSaveMarker() && !isRecentlyDeleted();
}

std::optional<KRTSavedAccountSearchMatch> KRTSavedAccount::searchMatchForUserTypedSearchPattern(
    std::string_view pattern) const {
    return searchMatchForUserTypedSearchPattern(pattern, {});
}

std::optional<KRTSavedAccountSearchMatch> KRTSavedAccount::searchMatchForUserTypedSearchPattern(
    std::string_view pattern, const std::set<std::string>& associatedDomains) const {
    std::vector<std::string> lowered;
    lowered.reserve(associatedDomains.size());
    // Matching compares bytes against lower-case words, so the domains are lowered first. A caller
    // searching many records can prepare the pattern and domains once and use the overload that
    // takes both.
    for (const auto& domain : associatedDomains) lowered.push_back(outside::asciiLowercase(domain));
    return searchMatchForUserTypedSearchPattern(SearchPattern(pattern), lowered);
}

// Splits on ASCII white space after lowering, so "  My  Bank " becomes "my" and "bank". A blank
// pattern leaves no words, and searches treat that as matching nothing.
KRTSavedAccount::SearchPattern::SearchPattern(std::string_view pattern) {
    const auto text = outside::asciiLowercase(pattern);
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        auto start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        // Trailing white space leaves `i` equal to `start` at the end; the test keeps an empty
        // word out, which findFrom could not handle since it reads word[0].
        if (i > start) words_.push_back(text.substr(start, i - start));
    }
}

// The texts lie one after another in one buffer, a line break between each two (a search
// of many records reads little memory, and a word, never holding a line break, is found in
// the buffer exactly when a text holds it).
struct KRTSavedAccount::SearchKeys {
    // Byte offsets into `all`, with `end` just past the text. Offsets stay right when the buffer
    // moves as it grows, which views into it would not.
    struct Span {
        std::uint32_t begin = 0, end = 0;
    };
    // The title, the sites and then the additional sites, the user name and the notes.
    std::string all;
    Span title, user, notes;
    // The first two sites sit inside the struct, so only a record with three or more allocates
    // `moreSites`. siteSpan() hides the split.
    Span firstSites[2];
    std::vector<Span> moreSites;
    std::size_t siteCount = 0;
    // Copies kept beside the texts, so that sorting and filtering a list can read them here
    // without working them out for each comparison.
    std::optional<std::string> highLevelDomain;
    KRTSavedAccountCredentialTypes credentialTypes = 0;

    Span siteSpan(std::size_t i) const { return i < 2 ? firstSites[i] : moreSites[i - 2]; }
    Span append(std::string_view field) {
        // The break goes in before the text, so even the first text has a byte ahead of it and
        // reading all[at - 1] is valid everywhere. Title "Bank" and site "bank.com" give
        // "\nbank\nbank.com", with spans 1 to 5 and 6 to 14.
        all.push_back('\n');
        const auto begin = static_cast<std::uint32_t>(all.size());
        all.append(outside::asciiLowercase(field));
        return {begin, static_cast<std::uint32_t>(all.size())};
    }
    void appendSite(std::string_view site) {
        const Span span = append(site);
        if (siteCount < 2) firstSites[siteCount] = span;
        else moreSites.push_back(span);
        ++siteCount;
    }
};

const KRTSavedAccount::SearchKeys& KRTSavedAccount::searchKeys() const {
    // The acquire pairs with the release in the exchange below: a thread that sees the pointer
    // also sees the finished keys behind it. Once set, the keys are read without a lock.
    if (const SearchKeys* keys = searchKeys_.keys.load(std::memory_order_acquire)) return *keys;
    auto made = std::make_unique<SearchKeys>();
    // The order of these appends is a contract with bestWeight, which tells texts apart by
    // position: title, sites, user name, notes. A missing user name or note is appended as an
    // empty text so that the count stays right.
    made->title = made->append(effectiveTitleView());
    for (const auto& s : sites()) made->appendSite(s);
    for (const auto& s : common().additionalSites) made->appendSite(s);
    made->user = made->append(common().user.value_or(""));
    made->notes = made->append(occasional().notesEntry.value_or(""));
    made->highLevelDomain = highLevelDomain();
    made->credentialTypes = credentialTypes();
    // Two threads searching a new record at once both make the keys; the first one kept wins.
    const SearchKeys* expected = nullptr;
    // On success the slot takes ownership, hence release(). On failure `expected` has received the
    // other thread's pointer and the unique_ptr deletes the copy made here, so references already
    // handed out stay valid.
    if (searchKeys_.keys.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
        return *made.release();
    return *expected;
}

// The slot owns the keys it was given; deleting null is harmless for a record nobody searched. The
// definition stands below SearchKeys because delete needs the complete type.
KRTSavedAccount::SearchKeysSlot::~SearchKeysSlot() { delete keys.load(std::memory_order_acquire); }

// Meant to be called in stages over a run of records: the slot, then the keys, then their text.
// Each stage reads what the one before brought into the cache. These are hints only: nothing is
// made here, and a record without keys is skipped.
void KRTSavedAccount::prefetchForSearch(int stage) const noexcept {
    if (stage == 0) return __builtin_prefetch(&searchKeys_);
    const SearchKeys* keys = searchKeys_.keys.load(std::memory_order_acquire);
    if (!keys) return;
    if (stage == 1) {
        // Steps through the struct in 64-byte strides, one prefetch for each, because it can span
        // several cache lines.
        for (std::size_t line = 0; line < sizeof(SearchKeys); line += 64) __builtin_prefetch(reinterpret_cast<const char*>(keys) + line);
    } else {
        __builtin_prefetch(keys->all.data());
        if (keys->all.size() > 64) __builtin_prefetch(keys->all.data() + 64);
    }
}

// The first call on a record builds all its search keys, not just the domain.
const std::optional<std::string>& KRTSavedAccount::highLevelDomainForSearch() const { return searchKeys().highLevelDomain; }

KRTSavedAccountCredentialTypes KRTSavedAccount::credentialTypesForSearch() const { return searchKeys().credentialTypes; }

namespace {

// Where `word` next lies in `text` from `from` on, or npos. Most places of a word's first
// byte in a record's texts are not followed by its second: that is compared before the rest.
std::size_t findFrom(std::string_view text, std::string_view word, std::size_t from) {
    const std::size_t size = word.size();
    // One-byte words leave here because the code below reads word[1] and computes size - 2, which
    // would wrap round.
    if (size == 1) return text.find(word[0], from);
    // Guards the subtraction on the way to `last`, the final place where the whole word still
    // fits.
    if (text.size() < size) return std::string_view::npos;
    const char* data = text.data();
    const char* const last = data + (text.size() - size);
    for (const char* at = data + from; at <= last; ++at) {
        // The scan stops at `last`, so after a hit at[1] and the bytes compared behind it are
        // still inside the text. For a two-byte word the memcmp covers zero bytes and agrees.
        at = static_cast<const char*>(std::memchr(at, word[0], static_cast<std::size_t>(last - at) + 1));
        if (!at) break;
        if (at[1] == word[1] && std::memcmp(at + 2, word.data() + 2, size - 2) == 0) return static_cast<std::size_t>(at - data);
    }
    return std::string_view::npos;
}

// The best weight of one word over a record's texts; 0 where none holds it. Each place the
// word lies in the buffer weighs for the text holding it: the text itself (exact), its start
// (prefix), after a byte that is not a letter or digit (word) or anywhere else; a site
// starting with "www." weighs without it too. The best of a text's places is what weighing
// the text alone gives; `titleAt` receives the first place of the title's best.
template <class Keys>
int bestWeight(const Keys& keys, std::span<const std::string> associatedDomains, std::string_view word,
               std::optional<std::size_t>* titleAt) {
    struct Weights {
        int exact, prefix, word, anywhere;
    };
    // The scales overlap on purpose of ranking: an exact user name (70) beats a title holding the
    // word mid-word (50), while a site prefix (75) beats both. Notes weigh 10 wherever the word
    // lies, so they rank below the rest.
    static constexpr Weights kTitle{100, 80, 70, 50}, kSite{90, 75, 65, 45}, kUser{70, 60, 55, 40}, kNotes{10, 10, 10, 10};
    const std::string_view all = keys.all;
    const std::size_t size = word.size();
    auto weight = [&](std::size_t at, std::size_t begin, std::size_t end, const Weights& w) {
        // A match at the start is exact when the text is as long as the word, otherwise a prefix.
        if (at == begin) return end - begin == size ? w.exact : w.prefix;
        return std::isalnum(static_cast<unsigned char>(all[at - 1])) ? w.anywhere : w.word;
    };
    int best = 0, titleBest = 0;
    // The texts in the buffer's order: the title, the sites, the user name, the notes.
    const std::size_t texts = keys.siteCount + 3;
    // Places come in rising order, so this index only moves forward and the spans are walked once
    // for each word.
    std::size_t text = 0;
    // An exact title match has the highest weight there is, so nothing later can improve on it and
    // the scan ends.
    for (std::size_t at = findFrom(all, word, 0); at != std::string_view::npos && best < kTitle.exact;
         at = findFrom(all, word, at + 1)) {
        auto span = [&](std::size_t i) {
            return i == 0 ? keys.title : i <= keys.siteCount ? keys.siteSpan(i - 1) : i == keys.siteCount + 1 ? keys.user : keys.notes;
        };
        while (text + 1 < texts && at >= span(text).end) ++text;
        const auto [begin, end] = span(text);
        if (text == 0) {
            const int w = weight(at, begin, end, kTitle);
            // Strictly greater, so the first of equally good places is kept. For title "Bigbank
            // Bank" and "bank", place 3 weighs 50 and place 8 weighs 70, so `titleAt` ends as 8.
            if (w > titleBest) {
                titleBest = w;
                if (titleAt) *titleAt = at - begin;
            }
            best = std::max(best, w);
        } else if (text <= keys.siteCount) {
            best = std::max(best, weight(at, begin, end, kSite));
            if (at >= begin + 4 && all.substr(begin, 4) == "www.") best = std::max(best, weight(at, begin + 4, end, kSite));
        } else {
            best = std::max(best, weight(at, begin, end, text == keys.siteCount + 1 ? kUser : kNotes));
        }
    }
    // An associated domain gives at most 35, so it can only help a word that was found nowhere (0)
    // or only in the notes (10).
    if (best < 35) {
        for (const auto& domain : associatedDomains) best = std::max(best, weigh(domain, word, 35, 30, 25, 20));
    }
    return best;
}

}  // namespace

// Every word has to be found somewhere, though not in the same text. For title "My Bank" and
// pattern "my bank", the scores 80 (prefix) and 70 (word) add up to 150, with two ranges.
std::optional<KRTSavedAccountSearchMatch> KRTSavedAccount::searchMatchForUserTypedSearchPattern(
    const SearchPattern& pattern, std::span<const std::string> lowercaseAssociatedDomains) const {
    if (pattern.empty()) return std::nullopt;
    const SearchKeys& keys = searchKeys();
    KRTSavedAccountSearchMatch match;
    for (const auto& word : pattern.words()) {
        std::optional<std::size_t> at;
        const int best = bestWeight(keys, lowercaseAssociatedDomains, word, &at);
        if (best == 0) return std::nullopt;
        // The lower-case title has the title's characters: only ASCII letters change.
        const std::string_view title = std::string_view(keys.all).substr(keys.title.begin, keys.title.end - keys.title.begin);
        // The range is given whenever the title holds the word, even if another text set the
        // score. With title "Mybank" and site "bank.com", "bank" scores 75 from the site and still
        // marks place 2 of the title.
        if (at) match.matchingRanges.push_back(KRTCharacterRangeOfBytes(title, *at, word.size()));
        match.score += best;
    }
    return match;
}

// Gives the same score as the match search without collecting title ranges. Each found word adds
// more than 0, so a result of 0 means no match.
int KRTSavedAccount::searchScoreForUserTypedSearchPattern(const SearchPattern& pattern,
                                                          std::span<const std::string> lowercaseAssociatedDomains) const {
    if (pattern.empty()) return 0;
    const SearchKeys& keys = searchKeys();
    int score = 0;
    for (const auto& word : pattern.words()) {
        const int best = bestWeight(keys, lowercaseAssociatedDomains, word, nullptr);
        if (best == 0) return 0;
        score += best;
    }
    return score;
}

// Asks for whole equality, not a partial match as in searching: a hint "exam" does not match
// "example.com".
bool KRTSavedAccount::matchesServiceNameHintString(std::string_view hint) const {
    const auto h = outside::asciiLowercase(hint);
    if (h.empty()) return false;
    if (outside::asciiLowercase(effectiveTitle()) == h) return true;
    for (const auto& site : userVisibleSites()) {
        if (outside::asciiLowercase(site) == h) return true;
    }
    for (const auto& domain : allHighLevelDomains()) {
        // The part before the first dot counts as well, so the hint "example" matches
        // "example.com". A domain without a dot is compared whole.
        if (domain == h || domain.substr(0, domain.find('.')) == h) return true;
    }
    return false;
}

std::weak_ordering KRTSavedAccount::compare(const KRTSavedAccount& other) const {
    // The packed keys settle most pairs without touching the strings; a tie there falls through to
    // the full texts.
    if (auto c = SortKey::order(sortKey_, other.sortKey_); c != 0) return c;
    return compare(orderParts(), other.orderParts());
}

std::weak_ordering KRTSavedAccount::compare(const KRTSavedAccount& other, KRTSavedAccountComparisonType type) const {
    if (type == KRTSavedAccountComparisonType::website) {
        // hasValidWebsite(), read from the kept high-level domain: a sort compares often.
        const bool hasWebsite = highLevelDomainForSearch().has_value(), otherHasWebsite = other.highLevelDomainForSearch().has_value();
        // Accounts with a website come before those without. Past this line both have one or
        // neither does.
        if (hasWebsite != otherHasWebsite) return hasWebsite ? std::weak_ordering::less : std::weak_ordering::greater;
        if (hasWebsite) {
            // Equal domains fall through to the usual order, so several accounts of one site are
            // sorted by title and user name.
            if (auto c = savedAccountCompareLowered(userVisibleDomainView(), other.userVisibleDomainView()); c != 0) return c;
        }
    }
    return compare(other);
}

std::weak_ordering KRTSavedAccount::compare(const OrderParts& a, const OrderParts& b) {
    if (auto c = savedAccountCompareLowered(a.effectiveTitle, b.effectiveTitle); c != 0) return c;
    if (auto c = savedAccountCompareLowered(a.user, b.user); c != 0) return c;
    // Identifier and revision break ties between accounts that look alike, so a sorted list does
    // not depend on the order it started in. Records that compare as equivalent therefore also
    // satisfy isEqual.
    if (auto c = a.uniqueIdentifier <=> b.uniqueIdentifier; c != 0) return c;
    return a.revision <=> b.revision;
}

// Compares only identifier and revision, not contents. A changed record needs a new revision, or
// it is taken for the one it replaces.
bool KRTSavedAccount::isEqual(const KRTSavedAccount& other) const {
    return uniqueIdentifierView() == other.uniqueIdentifierView() && marks_.revision == other.marks_.revision;
}

std::size_t KRTSavedAccount::hash() const {
    // Uses just the two values isEqual looks at, as equal records must have equal hashes. A field
    // added to only one of the two would break lookups in hashed containers.
    return std::hash<std::string_view>{}(uniqueIdentifierView()) ^ (std::hash<std::uint64_t>{}(marks_.revision) << 1);
}

// The text shows the identifier, revision, type bits and first site; the user name, password and
// notes are not part of it.
std::string KRTSavedAccount::description() const {
    std::string out = "<KRTSavedAccount " + std::string(uniqueIdentifierView()) + " rev " + std::to_string(marks_.revision) +
                      " types " + std::to_string(credentialTypes());
    auto s = sites();
    if (!s.empty()) out += " site " + s.front();
    if (isRecentlyDeleted()) out += " recently-deleted";
    if (marks_.userIsNeverSaveMarker) out += " never-save";
    return out + ">";
}

Value KRTSavedAccount::encoded() const { return encodedFields(fields()); }

Value KRTSavedAccount::encodedFields(const Fields& f) {
    Value::Dictionary d;
    // Absent values are left out rather than stored as null.
    const auto put = [&d](std::string_view key, Value value) {
        if (!value.isNull()) d.insert_or_assign(std::string(key), std::move(value));
    };
    put("id", f.uniqueIdentifier);
    put("rev", f.revision);
    put("user", optionalString(f.user));
    put("password", optionalString(f.password));
    put("notes", optionalString(f.notesEntry));
    put("title", optionalString(f.customTitle));
    Value::Array spaces;
    for (const auto& s : f.protectionSpaces) {
        spaces.emplace_back(Value::Dictionary{{"host", Value(s.host)},
                                              {"port", Value(s.port)},
                                              {"protocol", Value(s.protocol)},
                                              {"realm", Value(s.realm)}});
    }
    // An empty list is not null, so this key is written even for an account without spaces, as are
    // "extraSites", "totp" and "history".
    put("spaces", std::move(spaces));
    put("extraSites", strings(f.additionalSites));
    put("created", optionalDate(f.creationDate));
    put("modified", optionalDate(f.lastModifiedDate));
    put("passkeyCreated", optionalDate(f.creationDateForPasskey));
    put("lastUsed", optionalDate(f.lastUsedDate));
    put("recoveryKey", f.isDiskwardRecoveryKey);
    put("pkID", f.passkeyCredentialID ? Value(f.passkeyCredentialID->rawValue) : Value());
    put("pkRP", f.passkeyRelyingPartyID ? Value(f.passkeyRelyingPartyID->rawValue) : Value());
    put("pkUser", optionalString(f.passkeyUserHandle));
    put("pkKey", f.passkeyPrivateKey ? Value(*f.passkeyPrivateKey) : Value());
    put("pkBlob", f.passkeyLargeBlob ? Value(*f.passkeyLargeBlob) : Value());
    put("pkBlobSize", f.passkeyLargeBlobSize ? Value(*f.passkeyLargeBlobSize) : Value());
    put("pkPRF", f.passkeyPRFWithUV ? Value(*f.passkeyPRFWithUV) : Value());
    put("pkPRFNoUV", f.passkeyPRFWithoutUV ? Value(*f.passkeyPRFWithoutUV) : Value());
    put("pkShared", optionalDate(f.lastOneTimeShareDateForPasskey));
    if (f.signInWithZanticAccount) {
        // Written straight into the dictionary, as the record is known to exist; its optional
        // entries are then added in place through the reference below.
        d["siwz"] = Value::Dictionary{{"client", Value(f.signInWithZanticAccount->clientID.rawValue)},
                                      {"user", Value(f.signInWithZanticAccount->userID.rawValue)},
                                      {"service", Value(f.signInWithZanticAccount->serviceName)}};
        const auto& siwz = *f.signInWithZanticAccount;
        auto& record = *d["siwz"].asDictionary();
        if (siwz.privateEmail) record.emplace("email", Value(*siwz.privateEmail));
        // What older records lack is written only when set, so they keep their bytes.
        if (!siwz.localizedAppDeveloperName.empty()) record.emplace("developer", Value(siwz.localizedAppDeveloperName));
        if (siwz.creationDate) record.emplace("created", Value(*siwz.creationDate));
        // A zero is left out and decoding gives 0 for the missing key, so the round trip still
        // holds. The same goes for the EULA flag, which is written only when true.
        if (siwz.sharedScopes) record.emplace("scopes", Value(siwz.sharedScopes));
        if (siwz.privacyPolicyURL) record.emplace("privacy", Value(*siwz.privacyPolicyURL));
        if (siwz.hasEULA) record.emplace("eula", Value(true));
        if (siwz.shareInfo) {
            record.emplace("share", Value::Dictionary{{"participant", Value(siwz.shareInfo->participantID)},
                                                      {"group", Value(siwz.shareInfo->groupID.rawValue)}});
        }
    }
    Value::Array generators;
    for (const auto& g : f.totpGenerators) {
        // The parameters themselves rather than a link: a link cannot hold every start date.
        Value::Dictionary gd{{"key", Value(g.keyData())},
                             {"start", Value(g.initialDate())},
                             {"period", Value(g.codeGenerationPeriod())},
                             {"digits", Value(g.numberOfDigitsInCode())},
                             {"algorithm", Value(g.algorithm())}};
        if (g.issuer()) gd["issuer"] = *g.issuer();
        if (g.accountName()) gd["account"] = *g.accountName();
        generators.emplace_back(std::move(gd));
    }
    put("totp", std::move(generators));
    put("group", f.sharedGroupID ? Value(f.sharedGroupID->rawValue) : Value());
    put("contributor", optionalString(f.originalContributorParticipantID));
    put("deleted", optionalDate(f.recentlyDeletedDate));
    put("neverSave", f.userIsNeverSaveMarker);
    put("hidden", f.hiddenWarningIssueTypes ? Value(*f.hiddenWarningIssueTypes) : Value());
    // Both history lists share this one shape, and readHistory in decodeFields reads both. A new
    // entry key has to be added in both places.
    const auto historyRecords = [](const std::vector<KRTSavedAccountPasswordHistoryItem>& items) {
        Value::Array history;
        for (const auto& h : items) {
            Value::Dictionary record{{"date", Value(h.date())},
                                     {"password", Value(h.password)},
                                     {"type", Value(KRTSavedAccountHistoryStoredCodeForType(h.type()))},
                                     {"id", Value(h.identifier())}};
            if (h.oldPassword) record.emplace("oldPassword", Value(*h.oldPassword));
            if (h.sharedGroupEventType) record.emplace("groupEvent", Value(*h.sharedGroupEventType));
            if (h.sharedGroupName) record.emplace("groupName", Value(*h.sharedGroupName));
            history.emplace_back(std::move(record));
        }
        return history;
    };
    put("history", historyRecords(f.historyItems));
    // Only a record that has shared history stores the list (older readers skip the key).
    if (!f.sharedHistoryItems.empty()) put("sharedHistory", historyRecords(f.sharedHistoryItems));
    put("oneTimeSharable", f.isOneTimeSharable);
    if (const auto& info = f.automaticSecurityUpgradeInfo) {
        Value::Dictionary upgrade{{"supported", Value(info->supportsAutomaticUpgrades)}};
        if (info->lastUpgradeError) upgrade.emplace("error", Value(info->lastUpgradeError->rawValue));
        if (info->lastUpgradeErrorDate) upgrade.emplace("errorDate", Value(*info->lastUpgradeErrorDate));
        d["upgrade"] = std::move(upgrade);
    }
    put("service", optionalString(f.serviceName));
    // Marks which form the record was written in. completeDecodedForm relies on it to decide
    // whether a missing service name is to be filled in.
    put("form", encodedForm);
    put("rkSerial", optionalString(f.recoveryKeySerialNumber));
    if (const auto& device = f.diskwardRecoveryKeyDeviceInfo) {
        Value::Dictionary info;
        if (device->model) info.emplace("model", Value(*device->model));
        if (device->variant) info.emplace("variant", Value(*device->variant));
        if (device->deviceTypeIdentifier) info.emplace("type", Value(*device->deviceTypeIdentifier));
        // Stored even when none of the three values is set. The empty dictionary then decodes to a
        // present but blank device, which stays distinct from no device at all.
        d["rkDevice"] = std::move(info);
    }
    return d;
}

// Only two things make decoding fail: a value that is not a dictionary, and a missing or empty
// identifier. Other missing or badly typed entries fall back to absent or to a default.
std::optional<KRTSavedAccount::Fields> KRTSavedAccount::decodeFields(const Value& v) {
    if (!v.asDictionary()) return std::nullopt;
    Fields f;
    auto id = readString(v, "id");
    if (!id || id->empty()) return std::nullopt;
    f.uniqueIdentifier = *id;
    if (auto* rev = v.find("rev")) f.revision = rev->asUInt64().value_or(0);
    f.user = readString(v, "user");
    f.password = readString(v, "password");
    f.notesEntry = readString(v, "notes");
    f.customTitle = readString(v, "title");
    if (auto* spaces = v.find("spaces"); spaces && spaces->asArray()) {
        for (const auto& s : *spaces->asArray()) {
            ProtectionSpace space;
            space.host = readString(s, "host").value_or("");
            // A port of the wrong type becomes 443, while a missing port leaves the default that
            // ProtectionSpace starts with.
            if (auto* port = s.find("port")) space.port = static_cast<int>(port->asInt64().value_or(443));
            // Only a missing protocol becomes "https"; a stored empty text stays empty and is
            // handled by siteURLStrings.
            space.protocol = readString(s, "protocol").value_or("https");
            space.realm = readString(s, "realm").value_or("");
            f.protectionSpaces.push_back(std::move(space));
        }
    }
    f.additionalSites = readStrings(v, "extraSites");
    f.creationDate = readDate(v, "created");
    f.lastModifiedDate = readDate(v, "modified");
    f.creationDateForPasskey = readDate(v, "passkeyCreated");
    f.lastUsedDate = readDate(v, "lastUsed");
    f.isDiskwardRecoveryKey = readBool(v, "recoveryKey");
    // Written as its Base64 text; a record stored before kept the identifier's bytes.
    if (auto* pk = v.find("pkID"); pk && pk->asData()) f.passkeyCredentialID = passkeyCredentialIDWithBytes(*pk->asData());
    else if (auto text = readString(v, "pkID")) f.passkeyCredentialID = PasskeyCredentialID{*text};
    if (auto rp = readString(v, "pkRP")) f.passkeyRelyingPartyID = PasskeyRelyingPartyID{*rp};
    f.passkeyUserHandle = readString(v, "pkUser");
    if (auto* key = v.find("pkKey"); key && key->asData()) f.passkeyPrivateKey = *key->asData();
    if (auto* blob = v.find("pkBlob"); blob && blob->asData()) f.passkeyLargeBlob = *blob->asData();
    if (auto* size = v.find("pkBlobSize")) f.passkeyLargeBlobSize = size->asUInt64();
    if (auto* prf = v.find("pkPRF"); prf && prf->asData()) f.passkeyPRFWithUV = *prf->asData();
    if (auto* prf = v.find("pkPRFNoUV"); prf && prf->asData()) f.passkeyPRFWithoutUV = *prf->asData();
    f.lastOneTimeShareDateForPasskey = readDate(v, "pkShared");
    if (auto* siwz = v.find("siwz"); siwz && siwz->asDictionary()) {
        // Missing texts become empty, so the sign-in record exists whenever its dictionary does,
        // even if that dictionary is empty.
        auto& record = f.signInWithZanticAccount.emplace(SignInWithZanticRecord{SIWZClientID{readString(*siwz, "client").value_or("")},
                                                                                SIWZUserID{readString(*siwz, "user").value_or("")},
                                                                                readString(*siwz, "service").value_or(""),
                                                                                readString(*siwz, "email")});
        record.localizedAppDeveloperName = readString(*siwz, "developer").value_or("");
        record.creationDate = readDate(*siwz, "created");
        if (auto* scopes = siwz->find("scopes")) record.sharedScopes = scopes->asUInt64().value_or(0);
        record.privacyPolicyURL = readString(*siwz, "privacy");
        record.hasEULA = readBool(*siwz, "eula");
        if (auto* share = siwz->find("share"); share && share->asDictionary()) {
            record.shareInfo = SignInWithZanticRecord::ShareInfo{readString(*share, "participant").value_or(""),
                                                                 GroupID{readString(*share, "group").value_or("")}};
        }
    }
    f.serviceName = readString(v, "service");
    if (auto* generators = v.find("totp"); generators && generators->asArray()) {
        for (const auto& g : *generators->asArray()) {
            auto* key = g.find("key");
            // Missing and non-integer values both take the fallback, so a generator stored without
            // a period or digit count uses the usual ones.
            auto number = [&](const char* name, std::int64_t fallback) {
                auto* n = g.find(name);
                return n ? n->asInt64().value_or(fallback) : fallback;
            };
            auto generator = KRTTOTPGenerator::initWithKeyData(
                key && key->asData() ? *key->asData() : outside::Data{}, readDate(g, "start").value_or(Date::fromUnixSeconds(0)),
                number("period", KRTTOTPGenerator::kDefaultCodeGenerationPeriod),
                number("digits", KRTTOTPGenerator::kDefaultNumberOfDigits), number("algorithm", 0), readString(g, "issuer"),
                readString(g, "account"), std::nullopt);
            // A generator that cannot be built from its parameters is dropped by itself; the
            // others and the account are kept.
            if (generator) f.totpGenerators.push_back(std::move(*generator));
        }
    }
    if (auto group = readString(v, "group")) f.sharedGroupID = GroupID{*group};
    f.originalContributorParticipantID = readString(v, "contributor");
    f.recentlyDeletedDate = readDate(v, "deleted");
    f.userIsNeverSaveMarker = readBool(v, "neverSave");
    if (auto* hidden = v.find("hidden")) f.hiddenWarningIssueTypes = hidden->asUInt64();
    const auto readHistory = [&v](std::string_view key, std::vector<KRTSavedAccountPasswordHistoryItem>& items) {
        auto* history = v.find(key);
        if (!history || !history->asArray()) return;
        for (const auto& h : *history->asArray()) {
            KRTSavedAccountPasswordHistoryItem item;
            item.setDate(readDate(h, "date").value_or(Date{}));
            item.password = readString(h, "password").value_or("");
            // A stored type that is not an integer is read as code 0. Without the key the item
            // keeps the type it was created with.
            if (auto* type = h.find("type")) item.setType(KRTSavedAccountHistoryTypeForStoredCode(type->asInt64().value_or(0)));
            item.setIdentifier(readString(h, "id").value_or(""));
            // Runs before the push, so items.size() is this item's own index: the third entry gets
            // position 2. Decoding the same stored list again therefore yields the same
            // identifiers.
            if (item.identifier().empty()) item.setIdentifier(KRTSavedAccountPasswordHistoryItem::identifierForPosition(items.size()));
            item.oldPassword = readString(h, "oldPassword");
            item.sharedGroupEventType = readString(h, "groupEvent");
            item.sharedGroupName = readString(h, "groupName");
            items.push_back(std::move(item));
        }
    };
    readHistory("history", f.historyItems);
    readHistory("sharedHistory", f.sharedHistoryItems);
    f.isOneTimeSharable = readBool(v, "oneTimeSharable");
    if (auto* upgrade = v.find("upgrade"); upgrade && upgrade->asDictionary()) {
        // The presence of the dictionary alone makes the information present, which turns the
        // account's eligibility from unknown into a definite answer.
        auto& info = f.automaticSecurityUpgradeInfo.emplace();
        // Tests for the key first, because readBool would overwrite the struct's own default with
        // false when it is missing.
        if (upgrade->find("supported")) info.supportsAutomaticUpgrades = readBool(*upgrade, "supported");
        if (auto* error = upgrade->find("error"); error && error->asInt64()) {
            info.lastUpgradeError = KRTAutomaticPasswordChangeErrorCode{*error->asInt64()};
        }
        info.lastUpgradeErrorDate = readDate(*upgrade, "errorDate");
    }
    // Records saved before recovery keys kept their computer have neither.
    f.recoveryKeySerialNumber = readString(v, "rkSerial");
    if (auto* device = v.find("rkDevice"); device && device->asDictionary()) {
        f.diskwardRecoveryKeyDeviceInfo = DiskwardRecoveryKeyDeviceInfo{readString(*device, "model"), readString(*device, "variant"),
                                                                        readString(*device, "type")};
    }
    const auto* form = v.find("form");
    // Must follow the reads of the service name and the sign-in record, as it looks at both. A
    // record without a readable marker is taken as form 1.
    completeDecodedForm(f, form ? form->asUInt64().value_or(1) : 1);
    return f;
}

void KRTSavedAccount::completeDecodedForm(OccasionalFields& fields, std::uint64_t form) {
    // A record of form 1 had no service name of the account's own; the one people saw (in its
    // title, in its identifier) was its sign-in record's. Telling the forms apart by the marker,
    // not by whether the name is missing, keeps a newer record's absent name absent.
    if (form < encodedForm && !fields.serviceName && fields.signInWithZanticAccount) {
        // A form 1 record with no service name and a sign-in service "Example" ends up with
        // "Example". A name that is already set is left alone, so running this twice changes
        // nothing more.
        fields.serviceName = fields.signInWithZanticAccount->serviceName;
    }
}
