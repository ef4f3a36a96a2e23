// A query on a text field (a user name): the text and how to match it. A plain value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How a query's text is matched: 0 exactly, 1 equal ignoring case, 2 prefix ignoring case,
// 3 anywhere ignoring case, 4 word prefix ignoring case.
using KRTSavedAccountMatchingType = std::int64_t;

class KRTStringQuery {
public:
    KRTStringQuery(std::string string, KRTSavedAccountMatchingType matchingType);
    static KRTStringQuery queryThatMatchesEverything();

    const std::string& string() const { return string_; }
    KRTSavedAccountMatchingType matchingType() const { return matchingType_; }
    bool matchesEverything() const { return matchesEverything_; }
    bool matches(std::string_view candidate) const;

private:
    KRTStringQuery() = default;
    std::string string_;
    KRTSavedAccountMatchingType matchingType_ = 0;
    bool matchesEverything_ = false;
};
