#include "Listkeeper/DatabaseUpdate.h"

#include <algorithm>
#include <iterator>

#include "Cloakwise/Base64Helpers.h"

namespace Backend {

DatabaseUpdate::DatabaseUpdate(DatabaseUpdate&& other) noexcept
    : header(std::exchange(other.header, DatabaseHeader{})),
      indexesToRemove(std::move(other.indexesToRemove)),
      newRules(std::move(other.newRules)) {
    header.reserved = {};
    other.header.variant = 0;
    other.indexesToRemove.clear();
    other.newRules.clear();
}

DatabaseUpdate& DatabaseUpdate::operator=(DatabaseUpdate&& other) noexcept {
    if (this != &other) {
        header = std::exchange(other.header, DatabaseHeader{});
        header.reserved = {};
        other.header.variant = 0;
        indexesToRemove = std::move(other.indexesToRemove);
        newRules = std::move(other.newRules);
        other.indexesToRemove.clear();
        other.newRules.clear();
    }
    return *this;
}

bool DatabaseUpdate::isStorableRule(std::string_view rule) {
    return rule.find('\n') == std::string_view::npos && rule.find('\0') == std::string_view::npos;
}

bool DatabaseUpdate::appendNewRule(std::string rule) {
    if (!isStorableRule(rule)) return false;
    newRules.push_back(std::move(rule));
    return true;
}

bool DatabaseUpdate::apply(std::vector<std::string>& rules) {
    std::vector<std::string_view> views(rules.begin(), rules.end());
    if (!apply(views)) return false;
    std::vector<std::string> result(views.begin(), views.end());
    rules = std::move(result);
    newRules.clear();
    return true;
}

bool DatabaseUpdate::apply(std::vector<std::string_view>& rules) {
    for (const std::string& rule : newRules)
        if (!isStorableRule(rule)) return false;
    for (std::uint32_t index : indexesToRemove)
        if (index >= rules.size()) return false;
    // Removals only mark their entries first, so every index names a position in the list as
    // stored. They are marked apart from the texts: a stored rule may itself be empty, and it
    // stays unless an index names it.
    std::vector<bool> removed(rules.size());
    for (std::uint32_t index : indexesToRemove) removed[index] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (!removed[i]) rules[kept++] = rules[i];
    rules.resize(kept);
    // Views compare as unsigned bytes (char_traits<char>::compare is memcmp). The stored rules
    // are sorted already (the service writes them so), so only the additions are sorted and
    // merged in; a stored list that is out of order is sorted whole.
    const bool storedSorted = std::is_sorted(rules.begin(), rules.end());
    std::sort(newRules.begin(), newRules.end());
    if (!storedSorted) {
        rules.insert(rules.end(), newRules.begin(), newRules.end());
        std::sort(rules.begin(), rules.end());
        return true;
    }
    std::vector<std::string_view> merged;
    merged.reserve(rules.size() + newRules.size());
    std::merge(rules.begin(), rules.end(), newRules.begin(), newRules.end(), std::back_inserter(merged),
               [](std::string_view a, std::string_view b) { return a < b; });
    rules = std::move(merged);
    return true;
}

std::string DatabaseUpdate::description() const {
    return "Update(" + std::to_string(indexesToRemove.size()) + " removed; " + std::to_string(newRules.size()) +
           " added; new state := " +
           Platform::dataToBase64String(Platform::ByteView(header.state.data(), header.state.size())) + ")";
}

}  // namespace Backend
