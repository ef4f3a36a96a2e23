// Which registrable domains share credentials with each other: groups of one company's sites
// under several domains (example.com and example.net). Search offers an account of one domain
// for a text that names another of its group, and AutoFill fills across a group.
//
// Made by the quirks manager from its tables. Immutable once made: thread-safe.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KRTAutoFillAssociatedDomainsManager {
public:
    explicit KRTAutoFillAssociatedDomainsManager(std::vector<std::vector<std::string>> groups);

    // The other domains of every group holding `domain` (compared ignoring case); none when
    // the domain is in no group.
    std::optional<std::set<std::string>> domainsWithAssociatedCredentialsForDomain(std::string_view domain) const;
    // The same domains in the order the groups list them.
    std::vector<std::string> orderedDomainsWithAssociatedCredentialsForDomain(std::string_view domain) const;
    // The same domains lower-cased, made once for every domain of a group: for a search that
    // asks for each of many accounts. Empty when the domain is in no group.
    const std::vector<std::string>& lowercaseDomainsAssociatedWith(std::string_view domain) const;

private:
    std::vector<std::vector<std::string>> groups_;
    // Lower-cased domain to the indexes of the groups holding it.
    std::map<std::string, std::vector<std::size_t>, std::less<>> groupsOfDomain_;
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>> lowercaseAssociated_;
};
