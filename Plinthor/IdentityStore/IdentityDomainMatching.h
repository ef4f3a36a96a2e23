// The SQL function "xj_identity_matches_domains"(service_id, service_id_type, domainSet) of
// identity stores and the domain set it reads. A set holds, for each requested domain, its
// high-level domain (or the domain itself when it has none), lowercased; app identities are
// matched against those and also against each request as written, lowercased: an application
// identifier such as "team.com.example.app" would otherwise be cut down to "example.app" and
// never match its own identity (a request that is itself an app URL adds its identifier). A
// row matches when:
//   domain (0) or any unknown kind: the high-level domain of the service identifier (or the
//     identifier itself) is in the set;
//   URL (1): the high-level domain of the URL's host is in the set;
//   app (2): the application identifier of the app URL, lowercased, is one of the requests or
//     of their high-level domains.
// Every row that can match has a match key (identityMatchKey): the one value of the set its
// matching reads (of the high-level domains for domain and URL rows, of the application
// identifiers for app rows). The store keeps it in an indexed column, so a lookup reads only the
// rows whose key is in the right half of the set, and those match without running the function.
// Pure; the set is read-only while a statement uses it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class KRTSQLiteDatabase;

namespace outside::plinthor {

struct IdentityDomainSet {
    std::unordered_set<std::string> highLevelDomains;
    std::unordered_set<std::string> applicationIdentifiers;
};
inline constexpr const char* kIdentityDomainSetPointerType = "domainSet";
inline constexpr const char* kIdentityDomainMatchingFunctionName = "xj_identity_matches_domains";

IdentityDomainSet makeIdentityDomainSet(const std::vector<std::string>& domains);
// The same, kept from the last request for the next one that asks for the same domains: one
// request asks the store of every provider for each kind, and pages ask for their domains again
// and again, while making a set looks every domain up in the Public Suffix List.
std::shared_ptr<const IdentityDomainSet> identityDomainSetForRequest(const std::vector<std::string>& domains);
// The high-level domain (domains, URL hosts) or the application identifier (app identities),
// lowercased, that decides whether the identity matches a set; nothing when it can match none.
std::optional<std::string> identityMatchKey(std::string_view serviceIdentifier, std::int64_t serviceIdentifierType);
bool identityMatchesDomains(std::string_view serviceIdentifier, std::int64_t serviceIdentifierType,
                            const IdentityDomainSet& domains);
// Registers the function on an open connection.
void registerIdentityDomainMatching(KRTSQLiteDatabase& database);

}  // namespace outside::plinthor
