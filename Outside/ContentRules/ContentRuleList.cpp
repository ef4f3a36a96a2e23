/*
 * Compiles one pattern per rule when the list is built, then decides whether a URL is blocked by
 * walking the rules in order. The rules and their patterns share an index, so neither vector may
 * be reordered or filtered alone.
 */
#include "Outside/ContentRules/ContentRuleList.h"

#include <re2/re2.h>

namespace outside::contentrules {

struct ContentRuleList::Compiled {
    std::vector<std::unique_ptr<re2::RE2>> filters;  // one per rule, in rule order
};

ContentRuleList::ContentRuleList(std::string identifier, std::vector<Rule> rules, std::string encodedSource)
    : identifier_(std::move(identifier)), rules_(std::move(rules)), encodedSource_(std::move(encodedSource)) {
    auto compiled = std::make_shared<Compiled>();
    compiled->filters.reserve(rules_.size());
    // The rules were checked by the store's compile step, so every filter compiles here.
    for (const Rule& rule : rules_) compiled->filters.push_back(std::make_unique<re2::RE2>(rule.urlFilter, re2::RE2::Quiet));
    compiled_ = std::move(compiled);
}

ContentRuleList::~ContentRuleList() = default;

bool ContentRuleList::blocks(const std::string& url) const {
    bool blocked = false;
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const std::string& type = rules_[i].actionType;
        if (type != "block" && type != "ignore-previous-rules") continue;
        if (!compiled_->filters[i]->ok() || !re2::RE2::PartialMatch(url, *compiled_->filters[i])) continue;
        // The last matching rule decides: with "ads" blocked and a later "ads/ok" ignoring
        // previous rules, ads/ok/1 stays unblocked, until a further matching block sets it again.
        blocked = type == "block";
    }
    return blocked;
}

}  // namespace outside::contentrules
