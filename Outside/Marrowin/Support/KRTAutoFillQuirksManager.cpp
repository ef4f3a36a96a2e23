/*
 * Loads the quirk tables from one JSON file and answers lookups on them. The first request for the
 * shared manager runs readTables(), which skips entries of the wrong type, and the constructor
 * then builds the managers for associated domains, password generation and change-password URLs
 * from the result. One mutex guards the shared slot, both when it is filled on demand and when it
 * is replaced.
 */
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"

#include "Outside/Base/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "Outside/Base/Coding.h"
#include "Outside/Base/FileSystem.h"
#include "Outside/Marrowin/PasswordRules/KRTPasswordGenerationManager.h"
#include "Outside/Marrowin/Support/KRTStringRoutines.h"

namespace {

// Lenient on purpose of the callers' tables: a value that is no array gives an empty list, and
// ["a", 1, "b"] gives "a" and "b".
std::vector<std::string> strings(const outside::Value& v) {
    std::vector<std::string> out;
    if (!v.asArray()) return out;
    for (const auto& e : *v.asArray()) {
        if (e.asString()) out.push_back(*e.asString());
    }
    return out;
}

struct ReadTables {
    KRTAutoFillQuirksManager::Tables tables;
    std::vector<std::string> domainsAskingWhenEmbedded;
    std::map<std::string, KRTPasswordChangeQuirk> passwordChangeQuirks;
};

// Storing and looking up a host both use this key, so letter case does not matter. Changing the
// key on one side alone would make entries unreachable.
std::string quirkHostKey(std::string_view host) {
    return lumora_stringByRemovingWwwDotPrefix(outside::asciiLowercase(host));
}

// Entries keep their order in the file. One without a textual urlPattern is skipped, while one
// without usable actions is kept with an empty action list.
KRTPasswordChangeQuirk readPasswordChangeQuirk(const outside::Value& entries) {
    KRTPasswordChangeQuirk quirk;
    if (!entries.asArray()) return quirk;
    for (const auto& item : *entries.asArray()) {
        const auto* pattern = item.find("urlPattern");
        if (!pattern || !pattern->asString()) continue;
        KRTPasswordChangeQuirkEntry entry;
        entry.urlPattern = *pattern->asString();
        if (const auto* after = item.find("onlyAfterSigningIn"); after && after->asBool()) entry.onlyAfterSigningIn = *after->asBool();
        if (const auto* actions = item.find("actions"); actions && actions->asArray()) {
            for (const auto& a : *actions->asArray()) {
                using Kind = KRTPasswordChangeQuirkAction::Kind;
                KRTPasswordChangeQuirkAction action;
                // The first key with a value of the right type decides, so {"runScript": "x",
                // "wait": 2} runs the script and does not wait, while {"runScript": 5, "wait": 2}
                // waits 2. autoFill counts by its presence, whatever its value.
                if (const auto* script = a.find("runScript"); script && script->asString()) action = {Kind::runScript, *script->asString(), 0};
                else if (const auto* wait = a.find("waitForNavigation"); wait && wait->asString()) action = {Kind::waitForNavigation, *wait->asString(), 0};
                else if (const auto* seconds = a.find("wait"); seconds && seconds->asDouble()) action = {Kind::wait, {}, *seconds->asDouble()};
                else if (a.find("autoFill")) action = {Kind::autoFill, {}, 0};
                else continue;
                entry.actions.push_back(std::move(action));
            }
        }
        quirk.entries.push_back(std::move(entry));
    }
    return quirk;
}

ReadTables readTables() {
    ReadTables read;
    auto& tables = read.tables;
    std::filesystem::path path;
    // A variable that is set but empty counts as unset, and the file in the data directory is
    // used.
    if (const char* env = std::getenv("LUMORA_AUTOFILL_QUIRKS"); env && *env) {
        path = env;
    } else {
        path = outside::xdg::dataHome() / "lumora" / "AutoFillQuirks.json";
    }
    auto bytes = outside::readFile(path, 8u << 20);
    // A file that cannot be read or decoded is no error for the caller: the tables stay empty, and
    // the manager is made without quirks.
    if (!bytes) return read;
    auto value = outside::json::decode(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value) return read;
    if (const auto* apps = value->find("appIDToDomains"); apps && apps->asDictionary()) {
        for (const auto& [app, domains] : *apps->asDictionary()) tables.appIDToDomains[app] = strings(domains);
    }
    if (const auto* groups = value->find("associatedDomains"); groups && groups->asArray()) {
        // A group that is not an array becomes an empty group, which no domain leads to.
        for (const auto& g : *groups->asArray()) tables.associatedDomains.push_back(strings(g));
    }
    if (const auto* rules = value->find("passwordRules"); rules && rules->asDictionary()) {
        for (const auto& [domain, text] : *rules->asDictionary())
            if (text.asString()) tables.passwordRules[domain] = *text.asString();
    }
    if (const auto* urls = value->find("changePasswordURLs"); urls && urls->asDictionary()) {
        for (const auto& [domain, text] : *urls->asDictionary())
            if (text.asString()) tables.changePasswordURLs[domain] = *text.asString();
    }
    if (const auto* allowlist = value->find("automaticPasswordChangeAllowlist")) tables.automaticPasswordChangeAllowlist = strings(*allowlist);
    if (const auto* embedded = value->find("domainsAskingForCredentialsOfOtherServicesWhenEmbedded"))
        read.domainsAskingWhenEmbedded = strings(*embedded);
    if (const auto* quirks = value->find("passwordChangeQuirks"); quirks && quirks->asDictionary()) {
        // Hosts that differ only in case, such as Example.com and example.com, share one key, and
        // the one visited last replaces the other.
        for (const auto& [host, entries] : *quirks->asDictionary()) read.passwordChangeQuirks[quirkHostKey(host)] = readPasswordChangeQuirk(entries);
    }
    return read;
}

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<KRTAutoFillQuirksManager>& sharedSlot() {
    static std::shared_ptr<KRTAutoFillQuirksManager> slot;
    return slot;
}

}  // namespace

KRTChangePasswordURLManager::KRTChangePasswordURLManager(const std::map<std::string, std::string>& urls) {
    // Text that does not parse or is not https leaves its domain without an address. Of two
    // spellings of a domain the later in map order wins: "example.com" over "Example.com", as
    // capitals sort first.
    for (const auto& [domain, text] : urls)
        if (auto url = outside::URL::parse(text); url && url->scheme() == "https") urls_.insert_or_assign(outside::asciiLowercase(domain), *url);
}

std::optional<outside::URL> KRTChangePasswordURLManager::changePasswordURLForHighLevelDomain(std::string_view highLevelDomain) const {
    // Matches the whole name, so "login.example.com" does not find an entry for "example.com"; the
    // caller has to reduce the host first.
    const auto found = urls_.find(outside::asciiLowercase(highLevelDomain));
    if (found == urls_.end()) return std::nullopt;
    return found->second;
}

KRTAutoFillQuirksManager::KRTAutoFillQuirksManager(Tables tables) : KRTAutoFillQuirksManager(std::move(tables), {}) {}

KRTAutoFillQuirksManager::KRTAutoFillQuirksManager(Tables tables, std::vector<std::string> domainsAskingForCredentialsOfOtherServicesWhenEmbedded)
    : KRTAutoFillQuirksManager(std::move(tables), std::move(domainsAskingForCredentialsOfOtherServicesWhenEmbedded), {}) {}

// The other constructors end here. The three managers are built from tables_, not from the
// parameter, which has been moved from by then; tables_ must therefore stay declared before them
// in the class, since members are initialised in declaration order.
KRTAutoFillQuirksManager::KRTAutoFillQuirksManager(Tables tables, std::vector<std::string> domainsAskingForCredentialsOfOtherServicesWhenEmbedded,
                                                   std::map<std::string, KRTPasswordChangeQuirk> passwordChangeQuirks)
    : tables_(std::move(tables)),
      domainsAskingForCredentialsOfOtherServicesWhenEmbedded_(std::move(domainsAskingForCredentialsOfOtherServicesWhenEmbedded)),
      associatedDomains_(std::make_shared<KRTAutoFillAssociatedDomainsManager>(tables_.associatedDomains)),
      passwordGeneration_(std::make_shared<KRTPasswordGenerationManager>(tables_.passwordRules)),
      changePasswordURLs_(std::make_shared<KRTChangePasswordURLManager>(tables_.changePasswordURLs)) {
    // Keys are normalised here as well, because a caller may pass tables that did not come from
    // readTables().
    for (auto& [host, quirk] : passwordChangeQuirks) passwordChangeQuirks_[quirkHostKey(host)] = std::move(quirk);
}

// A host whose value in the file was no array still gives a quirk, one without entries; none means
// that the host is not listed.
std::optional<KRTPasswordChangeQuirk> KRTAutoFillQuirksManager::passwordChangeQuirk(std::string_view host) const {
    auto it = passwordChangeQuirks_.find(quirkHostKey(host));
    if (it == passwordChangeQuirks_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<KRTAutoFillQuirksManager> KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(bool) {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    // The file is read with the lock held, so threads that ask at the same time wait and share one
    // manager. Later changes to the file go unnoticed while the slot is filled.
    if (!slot) {
        auto read = readTables();
        slot = std::make_shared<KRTAutoFillQuirksManager>(std::move(read.tables), std::move(read.domainsAskingWhenEmbedded),
                                                          std::move(read.passwordChangeQuirks));
    }
    return slot;
}

// Passing null empties the slot, and the next request for the shared manager reads the file again.
// Holders of the previous manager keep it alive.
void KRTAutoFillQuirksManager::setSharedManager(std::shared_ptr<KRTAutoFillQuirksManager> manager) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(manager);
}

// Compares whole domains without regard to case, so a listed example.com does not cover its
// subdomains.
bool KRTAutoFillQuirksManager::isAutomaticPasswordChangeDomainIncludedInAllowlist(std::string_view domain) const {
    const std::string wanted = outside::asciiLowercase(domain);
    return std::any_of(tables_.automaticPasswordChangeAllowlist.begin(), tables_.automaticPasswordChangeAllowlist.end(),
                       [&](const std::string& listed) { return outside::asciiLowercase(listed) == wanted; });
}

bool KRTAutoFillQuirksManager::isDomainKnownToAskForCredentialsForOtherServicesWhenEmbeddedAsThirdParty(std::string_view domain) const {
    const auto& known = domainsAskingForCredentialsOfOtherServicesWhenEmbedded_;
    return std::any_of(known.begin(), known.end(), [&](const std::string& entry) { return outside::equalsIgnoringASCIICase(entry, domain); });
}

std::vector<std::string> KRTAutoFillQuirksManager::domainsWithAssociatedCredentialsForAppID(std::string_view appID) const {
    // Unlike the domain lookups, this one does not lower-case its argument: the identifier is
    // searched for as given.
    auto it = tables_.appIDToDomains.find(appID);
    return it == tables_.appIDToDomains.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> KRTAutoFillQuirksManager::domainsWithAssociatedCredentialsForDomain(std::string_view domain) const {
    return associatedDomains_->orderedDomainsWithAssociatedCredentialsForDomain(domain);
}
