#include "Outside/Marrowin/SavedAccounts/KRTStringQuery.h"

#include <algorithm>
#include <cctype>

namespace {
std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}  // namespace

KRTStringQuery::KRTStringQuery(std::string string, KRTSavedAccountMatchingType matchingType)
    : string_(std::move(string)), matchingType_(matchingType) {}

KRTStringQuery KRTStringQuery::queryThatMatchesEverything() {
    KRTStringQuery q;
    q.matchesEverything_ = true;
    return q;
}

bool KRTStringQuery::matches(std::string_view candidate) const {
    if (matchesEverything_) return true;
    if (matchingType_ == 0) return candidate == string_;
    const auto c = lowered(candidate);
    const auto q = lowered(string_);
    switch (matchingType_) {
    case 1: return c == q;
    case 2: return c.rfind(q, 0) == 0;
    case 3: return c.find(q) != std::string::npos;
    case 4:
        for (auto at = c.find(q); at != std::string::npos; at = c.find(q, at + 1)) {
            if (at == 0 || !std::isalnum(static_cast<unsigned char>(c[at - 1]))) return true;
        }
        return false;
    default: return false;
    }
}
