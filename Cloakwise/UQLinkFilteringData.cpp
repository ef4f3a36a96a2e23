/*
 * Builds link-filtering rule lists, groups them by query parameter and describes them. Both
 * factories fill a new shared list and hand it to the constructor, while scopedQueryParameters()
 * reads the list at each call and so includes rules added since.
 */
#include "Cloakwise/UQLinkFilteringData.h"

#include <algorithm>

#include "Cloakwise/ListDescription.h"

std::string UQLinkFilteringRule::description() const {
    if (domain().empty() && path().empty()) return queryParameter();
    return queryParameter() + " - " + domain() + " - " + path();
}

UQLinkFilteringData UQLinkFilteringData::withQueryParameters(const std::vector<UQSharedText>& parameters) {
    auto rules = std::make_shared<std::vector<UQLinkFilteringRule>>();
    rules->reserve(parameters.size());
    // One empty text serves as domain and path of all the rules, and empty means unrestricted.
    const UQSharedText none = UQMakeText("");
    for (const UQSharedText& p : parameters) rules->emplace_back(p, none, none);
    return UQLinkFilteringData(std::move(rules));
}

UQLinkFilteringData UQLinkFilteringData::withQueryParameters(const std::vector<UQSharedText>& parameters,
                                                             const std::vector<UQSharedText>& domains,
                                                             const std::vector<UQSharedText>& paths) {
    // The shortest list sets the count, so the indexing below stays in range: lengths 3, 2 and 3
    // give two rules.
    std::size_t count = std::min({parameters.size(), domains.size(), paths.size()});
    auto rules = std::make_shared<std::vector<UQLinkFilteringRule>>();
    rules->reserve(count);
    for (std::size_t i = 0; i < count; ++i) rules->emplace_back(parameters[i], domains[i], paths[i]);
    return UQLinkFilteringData(std::move(rules));
}

std::map<std::string, UQLinkFilteringConditionals> UQLinkFilteringData::scopedQueryParameters() const {
    std::map<std::string, UQLinkFilteringConditionals> scoped;
    for (const UQLinkFilteringRule& rule : *rules_) {
        // The lookup creates the entry even when the rule has neither domain nor path, so an
        // unrestricted parameter still appears in the result, with both collections empty.
        UQLinkFilteringConditionals& entry = scoped[rule.queryParameter()];
        if (!rule.domain().empty()) entry.domains.insert(rule.domain());
        if (!rule.path().empty()) entry.paths.push_back(rule.path());
    }
    return scoped;
}

std::string UQLinkFilteringData::description() const { return Cloakwise::describeList(*rules_); }
