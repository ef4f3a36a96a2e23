/*
 * Compares one stored query text with a candidate string: the match-everything flag wins first,
 * type 0 compares bytes as they are, and types 1 to 4 compare ASCII-lowercased copies.
 */
#include "Outside/Marrowin/SavedAccounts/KRTStringQuery.h"

#include "Outside/Base/AsciiCase.h"

#include <algorithm>
#include <cctype>

namespace {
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
    const auto c = outside::asciiLowercase(candidate);
    const auto q = outside::asciiLowercase(string_);
    switch (matchingType_) {
    case 1: return c == q;
    case 2: return c.rfind(q, 0) == 0;
    case 3: return c.find(q) != std::string::npos;
    case 4:
        // Each occurrence is tried until one starts a word: "ann" in "joann.ann" fails at 2, after
        // "o", and passes at 6, after the full stop. An empty query passes at 0.
        for (auto at = c.find(q); at != std::string::npos; at = c.find(q, at + 1)) {
            if (at == 0 || !std::isalnum(static_cast<unsigned char>(c[at - 1]))) return true;
        }
        return false;
    default: return false;
    }
}
