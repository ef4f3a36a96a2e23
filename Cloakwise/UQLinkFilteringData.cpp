#include "Cloakwise/UQLinkFilteringData.h"

#include <algorithm>

#include "Cloakwise/ListDescription.h"

std::string UQLinkFilteringRule::description() const {
    if (domain_.empty() && path_.empty()) return queryParameter_;
    return queryParameter_ + " - " + domain_ + " - " + path_;
}

UQLinkFilteringData UQLinkFilteringData::withQueryParameters(const std::vector<std::string>& parameters) {
    std::vector<UQLinkFilteringRule> rules;
    rules.reserve(parameters.size());
    for (const std::string& p : parameters) rules.emplace_back(p, "", "");
    return UQLinkFilteringData(std::move(rules));
}

UQLinkFilteringData UQLinkFilteringData::withQueryParameters(const std::vector<std::string>& parameters,
                                                             const std::vector<std::string>& domains,
                                                             const std::vector<std::string>& paths) {
    std::size_t count = std::min({parameters.size(), domains.size(), paths.size()});
    std::vector<UQLinkFilteringRule> rules;
    rules.reserve(count);
    for (std::size_t i = 0; i < count; ++i) rules.emplace_back(parameters[i], domains[i], paths[i]);
    return UQLinkFilteringData(std::move(rules));
}

std::map<std::string, UQLinkFilteringConditionals> UQLinkFilteringData::scopedQueryParameters() const {
    std::map<std::string, UQLinkFilteringConditionals> scoped;
    for (const UQLinkFilteringRule& rule : rules_) {
        UQLinkFilteringConditionals& entry = scoped[rule.queryParameter()];
        if (!rule.domain().empty()) entry.domains.insert(rule.domain());
        if (!rule.path().empty()) entry.paths.push_back(rule.path());
    }
    return scoped;
}

std::string UQLinkFilteringData::description() const { return Cloakwise::describeList(rules_); }
