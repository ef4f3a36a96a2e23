// A compiled content rule list: the rules of an encoded rule list (a JSON array of
// {"trigger": {"url-filter": ...}, "action": {"type": ...}}), each checked and its URL filter
// compiled, kept under the identifier it was compiled for. Immutable; any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace outside::contentrules {

class ContentRuleList {
public:
    struct Rule {
        std::string urlFilter;
        std::string actionType;
        std::string selector;  // for "css-display-none"; empty otherwise
    };

    ContentRuleList(std::string identifier, std::vector<Rule> rules, std::string encodedSource);
    ~ContentRuleList();

    const std::string& identifier() const { return identifier_; }
    const std::vector<Rule>& rules() const { return rules_; }
    // The encoded rule list it was compiled from (what the store keeps).
    const std::string& encodedSource() const { return encodedSource_; }
    // True when a rule whose action is "block" matches `url` and no later
    // "ignore-previous-rules" rule matches it.
    bool blocks(const std::string& url) const;

    struct Compiled;

private:
    std::string identifier_;
    std::vector<Rule> rules_;
    std::string encodedSource_;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace outside::contentrules
