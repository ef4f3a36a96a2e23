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
#include "Outside/Velloway/Search/KRTCompletionQuery.h"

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
    std::int64_t subtype() const { return result_ ? result_->subtype : 0; }
    // The result's URL as text; empty when it has none.
    std::string urlString() const { return result_ && result_->url ? result_->url->absoluteString() : std::string(); }
    // The query the service predicted; empty when the result is no prediction.
    std::string query() const { return result_ ? result_->predictedQuery : std::string(); }
    // Whether the service predicted this result from what the person typed: its predicted query
    // begins with the typed text, compared without regard to ASCII case.
    bool isPredictionFromServerMatchingUserTypedQuery(const KRTCompletionQuery& query) const {
        const std::string predicted = this->query();
        const std::string& typed = query.queryString();
        if (predicted.empty() || typed.empty() || typed.size() > predicted.size()) return false;
        for (std::size_t i = 0; i < typed.size(); ++i) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            if (lower(predicted[i]) != lower(typed[i])) return false;
        }
        return true;
    }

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
