// A result of the browser's search suggestion service as the browser holds it: the service's
// result, its kind as one of the browser's result types, and the texts a row shows of it.
// Shared; equal when the wrapped result is the same object and the texts agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Outside/Desktop/SearchResults.h"

class KRTFarscopeSearchResult {
public:
    // 0 unknown, 1 web page, 2 query completion, 3 top hit, 4 app, 5 contact; 6 and above are
    // kinds with a page of their own (news, places, media). Negative or unknown service numbers
    // give 0.
    static std::int64_t resultTypeForResult(const outside::desktop::search::SearchResult& result) {
        return result.resultType < 0 ? 0 : result.resultType;
    }

    explicit KRTFarscopeSearchResult(outside::desktop::search::SearchResultPtr result, std::string descriptionText = {})
        : result_(std::move(result)), descriptionText_(std::move(descriptionText)) {}

    std::int64_t type() const { return result_ ? resultTypeForResult(*result_) : 0; }
    std::string title() const { return result_ ? result_->title.text : std::string(); }
    const std::string& descriptionText() const { return descriptionText_; }
    const outside::desktop::search::SearchResultPtr& result() const { return result_; }

    bool operator==(const KRTFarscopeSearchResult& other) const {
        return result_ == other.result_ && descriptionText_ == other.descriptionText_;
    }
    std::size_t hash() const {
        return std::hash<const void*>{}(result_.get()) * 31 + std::hash<std::string>{}(descriptionText_);
    }

private:
    outside::desktop::search::SearchResultPtr result_;
    std::string descriptionText_;
};
using KRTFarscopeSearchResultPtr = std::shared_ptr<const KRTFarscopeSearchResult>;
