// The app-to-website association operations of XJLumoraCredentialStore.
#include <algorithm>

#include "Outside/Base/AsciiCase.h"
#include <cctype>
#include <limits>
#include <map>
#include <unordered_set>

#include "Outside/Base/Bundle.h"
#include "Outside/Desktop/ApplicationRegistry.h"
#include "Outside/Desktop/AssociatedDomains.h"
#include "Outside/Marrowin/Support/ErrorExtras.h"
#include "Outside/Marrowin/Support/KRTAutoFillQuirksManager.h"
#include "Outside/Marrowin/Support/LumoraDomainNames.h"
#include "Plinthor/AppCredentials/XJLumoraCredentialStore.h"
#include "Plinthor/Associations/XJDomainAssociationUtilities.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/IdentityDomains.h"

using outside::desktop::ApplicationRegistry;
using outside::plinthor::credentialsLog;
using Entries = XJWebcredshareDatabaseEntryList;

namespace {

constexpr std::string_view kWebBrowserEntitlement = "com.zantic.developer.web-browser";

// The size test comes first because the subtraction is unsigned and would wrap for a suffix longer
// than the text. Equal strings count as a match, and so does an empty suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Keeps the order of first appearance, which the domain choice below relies on when it walks the
// lists.
void addUnique(std::vector<std::string>& list, const std::string& value) {
    if (!contains(list, value)) list.push_back(value);
}

std::string reversedLabels(std::string_view domain) {
    std::vector<std::string_view> labels;
    while (true) {
        auto dot = domain.find('.');
        labels.push_back(domain.substr(0, dot));
        // Must leave the loop before the prefix is removed: npos + 1 wraps to 0, so nothing would
        // be cut off and the loop would not end.
        if (dot == std::string_view::npos) break;
        domain.remove_prefix(dot + 1);
    }
    std::string out;
    for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
        // Testing the output instead of the position means a trailing dot adds no separator:
        // "maple.com." yields an empty first label and still comes out as "com.maple".
        if (!out.empty()) out += '.';
        out += *it;
    }
    return out;
}

// ".com" ending and "www." beginning, one point each.
int rank(std::string_view domain) {
    return (endsWith(domain, ".com") ? 1 : 0) + (domain.substr(0, 4) == "www." ? 1 : 0);
}

}  // namespace

// Byte-wise: the domains compared here are ASCII (IDNA) host names.
std::size_t lengthOfLongestCommonSubstring(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return 0;
    // Only two rows of the table are kept. Column 0 stays zero in both, so a match on the first
    // character of b starts a run of length 1.
    std::vector<std::size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    std::size_t best = 0;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Each cell holds the length of the common run ending at these two characters, and a
            // mismatch resets it to 0. "com.maple" against "com.maple.app" reaches 9.
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : 0;
            best = std::max(best, current[j]);
        }
        // The row swapped into current still holds old values, but the next pass overwrites every
        // column from 1 before reading it.
        std::swap(previous, current);
    }
    return best;
}

std::size_t numberOfDotsInString(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '.')); }

// Quirk data is left out while developer mode is on, so the results then come from the system's
// association records alone.
bool XJLumoraCredentialStore::_shouldUseQuirks() { return !outside::desktop::AssociatedDomains::isDeveloperModeEnabled(); }

// Calls completion before returning, on every path. The callers below depend on this, because
// their lambdas capture locals and parameters by reference.
void XJLumoraCredentialStore::_webcredshareDatabaseEntriesForAppWithAppID(const std::optional<std::string>& appID,
                                                                         const EntriesCompletion& completion) {
    outside::desktop::AssociatedDomainServiceSpecifier specifier;
    specifier.applicationIdentifier = appID;
    auto details = outside::desktop::AssociatedDomains::serviceDetailsWithServiceSpecifier(specifier, *ApplicationRegistry::shared());
    // A failed lookup is logged and then reported as an empty list, so a caller cannot tell it
    // from an app without associations.
    if (!details) {
        credentialsLog().error("{}", {outside::log::Pub(lumora_privacyPreservingDescription(details.error()))});
        return completion({});
    }
    Entries entries;
    for (const auto& d : *details) {
        // Details that cannot be turned into an entry are dropped, and the rest are still
        // delivered.
        if (auto e = XJWebcredshareDatabaseEntry::initWithServiceDetails(d)) entries.push_back(std::move(*e));
    }
    completion(std::move(entries));
}

void XJLumoraCredentialStore::_approvedWebcredshareDatabaseEntriesForAppWithAppID(const std::optional<std::string>& appID,
                                                                                 const EntriesCompletion& completion) {
    auto quirks = KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false);
    // The lambda borrows quirks, appID and completion by reference, which holds only because the
    // lookup calls back before it returns. If that lookup became asynchronous, these captures
    // would have to own their values.
    _webcredshareDatabaseEntriesForAppWithAppID(appID, [&](Entries all) {
        Entries approved;
        for (auto& e : all) {
            if (e.isApproved()) approved.push_back(std::move(e));
        }
        // Quirk entries are built for one particular app, so a lookup with a null app ID gets only
        // the approved entries from the system.
        if (_shouldUseQuirks() && appID) {
            for (const auto& domain : quirks->domainsWithAssociatedCredentialsForAppID(*appID)) {
                // Domains tied to the app by a quirk enter as web credentials entries, so they
                // later earn the same base score as real ones.
                if (auto e = XJWebcredshareDatabaseEntry::_initWithDomain(domain, *appID, XJWebcredshareDatabaseEntry::serviceWebCredentials, true)) {
                    approved.push_back(std::move(*e));
                }
            }
            // The copy is needed because the loop appends to approved, which could invalidate
            // iterators into it. It also limits the expansion to one step: domains added here are
            // not themselves looked up for further associates.
            const Entries snapshot = approved;
            for (const auto& entry : snapshot) {
                for (const auto& domain : quirks->domainsWithAssociatedCredentialsForDomain(entry.domain())) {
                    // The added entry takes over the service of the entry that led to it. Nothing
                    // removes repeated domains at this point; the later steps that build domain
                    // sets or sorted lists do.
                    if (auto e = XJWebcredshareDatabaseEntry::_initWithDomain(domain, *appID, entry.service(), true)) {
                        approved.push_back(std::move(*e));
                    }
                }
            }
        }
        completion(std::move(approved));
    });
}

void XJLumoraCredentialStore::_approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID(
    const std::optional<std::string>& appID, bool appIsEntitledWebBrowser, const std::optional<std::string>& domain,
    const EntriesAndQuirkDomainsCompletion& completion) {
    auto quirks = KRTAutoFillQuirksManager::sharedManagerAllowingServerUpdate(false);
    // Both conditions matter: a browser is answered from the given domain alone and gets no
    // entries, while a browser without a domain goes on to the ordinary lookup by app.
    if (appIsEntitledWebBrowser && domain) return completion({}, quirks->domainsWithAssociatedCredentialsForDomain(*domain));
    // A null ID has to stop here, since the next call takes null to mean no app filter, as
    // getAllApprovedWebcredshareEntries uses it.
    if (!appID || appID->empty()) return completion({}, {});
    _approvedWebcredshareDatabaseEntriesForAppWithAppID(appID, [&](Entries entries) {
        std::vector<std::string> quirkDomains;
        for (const auto& e : entries) {
            // Quirks are looked up by high-level domain, or by the entry's own domain when none
            // can be derived.
            auto hld = lumora_highLevelDomainForPasswordManager(e.domain());
            for (const auto& d : quirks->domainsWithAssociatedCredentialsForDomain(hld.value_or(e.domain()))) addUnique(quirkDomains, d);
        }
        completion(std::move(entries), std::move(quirkDomains));
    });
}

void XJLumoraCredentialStore::getAllApprovedWebcredshareEntries(const EntriesCompletion& completion) {
    _approvedWebcredshareDatabaseEntriesForAppWithAppID(std::nullopt, completion);
}

void XJLumoraCredentialStore::getApprovedWebcredshareEntriesForAppWithAppID(const std::optional<std::string>& appID,
                                                                           const EntriesCompletion& completion) {
    _approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID(appID, appIsEntitledWebBrowser(appID), std::nullopt,
                                                                [&](Entries entries, std::vector<std::string>) { completion(std::move(entries)); });
}

// Entries whose high-level domain cannot be derived are left out, and subdomains of one site
// collapse into a single element.
std::set<std::string> XJLumoraCredentialStore::_highLevelDomainsFromDatabaseEntries(const Entries& entries) {
    std::set<std::string> out;
    for (const auto& e : entries) {
        if (auto hld = lumora_highLevelDomainForPasswordManager(e.domain())) out.insert(*hld);
    }
    return out;
}

// Sorts domains into three lists by service. One domain may be in several lists, and
// _scoreForDomain uses that to add up its points. Empty domains and services not named in the
// switch are ignored.
XJLumoraCredentialStore::DomainSets XJLumoraCredentialStore::_getDomainsApprovedForWebCredentials(const Entries& entries) {
    DomainSets sets;
    for (const auto& e : entries) {
        if (e.domain().empty()) continue;
        switch (e.service()) {
            case XJWebcredshareDatabaseEntry::serviceWebCredentials: addUnique(sets.webCredentials, e.domain()); break;
            case XJWebcredshareDatabaseEntry::serviceAppLinks: addUnique(sets.appLinks, e.domain()); break;
            case 1: case 2: case 3: case 4: case 6: addUnique(sets.otherServices, e.domain()); break;
            default: break;
        }
    }
    return sets;
}

// Adds points for the services a domain is approved for and for likeness to an app name. A domain
// with web credentials and app links whose bare name equals an app name gets 6 + 2 + 3 = 11.
std::int64_t XJLumoraCredentialStore::_scoreForDomain(const std::string& domain, const DomainSets& sets, const std::vector<std::string>& appNames) {
    std::int64_t score = contains(sets.webCredentials, domain) ? 6 : 0;
    if (contains(sets.appLinks, domain)) score += 2;
    // The score is 0, 2, 6 or 8 here, always even, so setting the lowest bit adds exactly one
    // point. The step must stay ahead of the odd bonus for names.
    if (contains(sets.otherServices, domain)) score |= 1;
    const auto bare = lumora_stringByRemovingTopLevelDomainFromHost(domain);
    // An exact name match, ignoring case, takes precedence over the weaker ending match, and the
    // two bonuses are never added together.
    if (std::any_of(appNames.begin(), appNames.end(), [&](const std::string& n) { return outside::plinthor::equalsIgnoringCase(n, bare); })) {
        score += 3;
    } else if (std::any_of(appNames.begin(), appNames.end(),
                           [&](const std::string& n) { return !n.empty() && endsWith(outside::asciiLowercase(bare), outside::asciiLowercase(n)); })) {
        score += 2;
    }
    return score;
}

// Picks the highest-scoring domain and settles equal scores with candidateWins. When allDomains is
// given, it is replaced with the permitted candidates, winner first.
std::optional<std::string> XJLumoraCredentialStore::_bestDomainFromApprovedDomainsForWebCredentials(const DomainSets& sets, const std::optional<std::string>& appID,
                                                                                   const std::vector<std::string>& appNames,
                                                                                   std::vector<std::string>* allDomains) {
    if (sets.empty()) {
        if (allDomains) allDomains->clear();
        return std::nullopt;
    }
    std::string bundleID = appID.value_or("");
    // Drops the part before the first dot: "TEAM.com.maple.app" becomes "com.maple.app". An ID
    // without a dot is kept whole.
    if (auto dot = bundleID.find('.'); dot != std::string::npos) bundleID = bundleID.substr(dot + 1);
    bundleID = outside::asciiLowercase(bundleID);

    std::optional<std::string> best;
    std::int64_t bestScore = -1;
    std::vector<std::string> ordered;
    // Decides whether c replaces b when their scores are equal. The tests run from strongest to
    // weakest, and the first difference decides.
    auto candidateWins = [&](const std::string& b, const std::string& c) {
        if (endsWith(b, c)) return true;
        if (endsWith(c, b)) return false;
        if (rank(b) != rank(c)) return rank(c) > rank(b);
        if (numberOfDotsInString(b) != numberOfDotsInString(c)) return numberOfDotsInString(c) < numberOfDotsInString(b);
        // Label order matters here: for "com.maple.app", the reversed "com.maple" shares 9
        // characters, while "maple.com" would share only 6.
        const auto lb = lengthOfLongestCommonSubstring(reversedLabels(b), bundleID);
        const auto lc = lengthOfLongestCommonSubstring(reversedLabels(c), bundleID);
        if (lb != lc) return lc > lb;
        if (b.size() != c.size()) return c.size() > b.size();
        return c < b;
    };
    // A domain in several lists is met more than once, but its score is the same each time because
    // scoring looks at all three lists.
    for (const auto* set : {&sets.webCredentials, &sets.appLinks, &sets.otherServices}) {
        for (const auto& candidate : *set) {
            const auto score = _scoreForDomain(candidate, sets, appNames);
            const bool wins = score > bestScore || (score == bestScore && best && candidateWins(*best, candidate));
            // Skipping before any state changes keeps a prohibited domain from becoming best,
            // raising bestScore or showing up in allDomains.
            if (XJDomainAssociationUtilities::domainIsProhibitedForSavingCredentials(candidate)) continue;
            if (wins) {
                best = candidate;
                bestScore = score;
                // Winners go to the front and the others to the back, so only the first place
                // reflects the score: candidates scoring 6, 8 and 7 end up as 8, 6, 7.
                if (!contains(ordered, candidate)) ordered.insert(ordered.begin(), candidate);
            } else if (allDomains && !contains(ordered, candidate)) {
                ordered.push_back(candidate);
            }
        }
    }
    // A domain approved for web credentials is used as it stands. One known only from another
    // service is reduced to its high-level domain where there is one.
    auto usable = [&](const std::string& d) {
        if (contains(sets.webCredentials, d)) return d;
        return lumora_highLevelDomainForPasswordManager(d).value_or(d);
    };
    if (allDomains) {
        allDomains->clear();
        for (const auto& d : ordered) allDomains->push_back(usable(d));
    }
    if (!best) return std::nullopt;
    // Only the returned domain is simplified for lookup; the ones in allDomains are not.
    return lumora_simplifiedSiteNameForCredentialLookup(usable(*best));
}

std::optional<std::string> XJLumoraCredentialStore::bestDomainForAutoFillFromDomains(const std::vector<std::string>& domains,
                                                                                     const std::optional<std::string>& appID) {
    DomainSets sets;
    // All given domains count as web credentials domains and start at 6, so app names and then the
    // tie-break tests make the choice.
    for (const auto& d : domains) addUnique(sets.webCredentials, d);
    return _bestDomainFromApprovedDomainsForWebCredentials(sets, appID, appNamesForAppID(appID).value_or(std::vector<std::string>{}));
}

void XJLumoraCredentialStore::bestDomainAndAllApprovedDatabaseEntriesForAppID(
    const std::optional<std::string>& appID,
    const std::function<void(std::optional<std::string>, std::optional<Entries>)>& completion) {
    if (!completion) return;
    // Two nulls mean that no app was given. A known app without associations gets a null domain
    // with an empty list instead.
    if (!appID) return completion(std::nullopt, std::nullopt);
    _approvedAndValidWebcredshareDatabaseEntriesForAppWithAppID(appID, appIsEntitledWebBrowser(appID), std::nullopt,
                                                                [&](Entries entries, std::vector<std::string>) {
        // The sets hold copies of the domains and must be built before entries is moved into
        // completion.
        const auto sets = _getDomainsApprovedForWebCredentials(entries);
        auto best = _bestDomainFromApprovedDomainsForWebCredentials(sets, appID, appNamesForAppID(appID).value_or(std::vector<std::string>{}));
        completion(std::move(best), std::move(entries));
    });
}

void XJLumoraCredentialStore::bestDomainForAppID(const std::optional<std::string>& appID,
                                                 const std::function<void(std::optional<std::string>)>& completion) {
    bestDomainAndAllApprovedDatabaseEntriesForAppID(appID, [&](std::optional<std::string> best, std::optional<Entries>) {
        // The check belongs here because the caller's empty function is hidden inside a non-empty
        // lambda, which passes the check in the method called.
        if (completion) completion(std::move(best));
    });
}

void XJLumoraCredentialStore::_getApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(
    const std::optional<std::string>& appID, std::uint64_t maximumNumberOfEntriesToReturn, const EntriesCompletion& completion) {
    getApprovedWebcredshareEntriesForAppWithAppID(appID, [&](Entries entries) {
        const auto sets = _getDomainsApprovedForWebCredentials(entries);
        const auto names = appNamesForAppID(appID).value_or(std::vector<std::string>{});
        // Sorting compares each entry several times, so every domain is scored once and
        // remembered. This is valid because sets and names do not change meanwhile.
        std::map<std::string, std::int64_t> scores;
        auto scoreOf = [&](const std::string& d) {
            auto [it, inserted] = scores.try_emplace(d, 0);
            if (inserted) it->second = _scoreForDomain(d, sets, names);
            return it->second;
        };
        // The service code outranks the score, higher codes first. Entries equal in both keep
        // their incoming order.
        std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
            if (a.service() != b.service()) return a.service() > b.service();
            return scoreOf(a.domain()) > scoreOf(b.domain());
        });
        Entries out;
        std::unordered_set<std::string> seen;
        for (auto& e : entries) {
            if (out.size() >= maximumNumberOfEntriesToReturn) break;
            // Because sorting is done, the entry kept for a repeated domain is the one with the
            // highest service code. Duplicates do not count towards the maximum.
            if (seen.insert(e.domain()).second) out.push_back(std::move(e));
        }
        completion(std::move(out));
    });
}

void XJLumoraCredentialStore::getApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(const std::optional<std::string>& appID,
                                                                                               const EntriesCompletion& completion) {
    _getApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(appID, maximumNumberOfWebCredentialEntriesToReturnForAppID, completion);
}

void XJLumoraCredentialStore::getAllApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(const std::optional<std::string>& appID,
                                                                                                  const EntriesCompletion& completion) {
    // The largest signed value works as no limit in practice, though repeated domains are still
    // removed.
    _getApprovedWebcredshareEntriesSortedByHighestValueForAppWithAppID(
        appID, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), completion);
}

std::optional<std::vector<std::string>> XJLumoraCredentialStore::appNamesForAppID(const std::optional<std::string>& appID) {
    // Null stands for no app ID, while an ID without a record gives an empty list. The callers
    // here treat both as having no names.
    if (!appID) return std::nullopt;
    std::vector<std::string> names;
    auto record = ApplicationRegistry::shared()->recordForApplicationIdentifier(*appID);
    if (!record) return names;
    // The app's name in each of the user's languages, then in English; each name once.
    auto languages = outside::Bundle::preferredLanguages();
    languages.push_back("en");
    for (const auto& language : languages) {
        auto name = record->localizedNameForLanguage(language);
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

bool XJLumoraCredentialStore::bundleRecordIsEntitledWebBrowser(const outside::desktop::BundleRecord& record) {
    auto it = record.entitlements.find(kWebBrowserEntitlement);
    if (it == record.entitlements.end()) return false;
    // The entitlement may be stored as a boolean or as a number, where anything but 0 grants it. A
    // value of another type counts as not entitled.
    if (auto b = it->second.asBool()) return *b;
    if (auto n = it->second.asInt64()) return *n != 0;
    return false;
}

bool XJLumoraCredentialStore::appIsEntitledWebBrowser(const std::optional<std::string>& appID) {
    if (!appID) return false;
    auto record = ApplicationRegistry::shared()->recordForApplicationIdentifier(*appID);
    // An app without a registry record is treated as not being a browser.
    return record && bundleRecordIsEntitledWebBrowser(*record);
}
