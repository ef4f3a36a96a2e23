// How the browser classifies a result of its search suggestion service: the service's kind of
// result as one of the browser's result types. Pure functions.
#pragma once

#include <cstdint>

#include "Outside/Desktop/SearchResults.h"

class KRTFarscopeSearchResult {
public:
    // 0 unknown, 1 web page, 2 query completion, 3 top hit, 4 app, 5 contact; 6 and above are
    // kinds with a page of their own (news, places, media). Negative or unknown service numbers
    // give 0.
    static std::int64_t resultTypeForResult(const outside::desktop::search::SearchResult& result) {
        return result.resultType < 0 ? 0 : result.resultType;
    }
};
