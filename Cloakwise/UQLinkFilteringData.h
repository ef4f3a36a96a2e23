// The rules of one link-filtering list ("QUERY_PARAM" or "ALLOWED_QUERY_PARAM"): query
// parameters, each optionally limited to a domain and a path. Immutable values, except the
// conditionals that scopedQueryParameters() builds fresh for its caller.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Cloakwise/SharedReference.h"

class UQLinkFilteringRule {
public:
    UQLinkFilteringRule(UQSharedText queryParameter, UQSharedText domain, UQSharedText path)
        : queryParameter_(std::move(queryParameter)), domain_(std::move(domain)), path_(std::move(path)) {}

    const std::string& queryParameter() const { return UQTextOf(queryParameter_); }
    // Empty: every domain.
    const std::string& domain() const { return UQTextOf(domain_); }
    // Empty: every path.
    const std::string& path() const { return UQTextOf(path_); }
    // "<parameter> - <domain> - <path>", or the parameter alone when both are empty.
    std::string description() const;

private:
    UQSharedText queryParameter_;
    UQSharedText domain_;
    UQSharedText path_;
};

// The conditions gathered for one parameter: its rules' domains (empty: any domain) and paths
// (in rule order, repeats kept; empty: any path). Domains and paths are gathered separately.
struct UQLinkFilteringConditionals {
    std::set<std::string> domains;
    std::vector<std::string> paths;
};

class UQLinkFilteringData {
public:
    // Holds `rules` itself: a rule its maker adds afterwards is one of this object's rules.
    explicit UQLinkFilteringData(UQSharedList<UQLinkFilteringRule> rules) : rules_(std::move(rules)) {}
    // One rule per name, without domain or path.
    static UQLinkFilteringData withQueryParameters(const std::vector<UQSharedText>& parameters);
    // Rule i takes element i of each list; the lists must have equal lengths (extra elements
    // of longer lists are ignored).
    static UQLinkFilteringData withQueryParameters(const std::vector<UQSharedText>& parameters,
                                                   const std::vector<UQSharedText>& domains,
                                                   const std::vector<UQSharedText>& paths);

    const std::vector<UQLinkFilteringRule>& rules() const { return *rules_; }
    // A new map from parameter name to its conditionals.
    std::map<std::string, UQLinkFilteringConditionals> scopedQueryParameters() const;
    std::string description() const;

private:
    UQSharedList<UQLinkFilteringRule> rules_;
};
