// The text the user is typing into the address field, as one completion request sees it.
#pragma once

#include <memory>
#include <string>

class KRTCompletionQuery {
public:
    explicit KRTCompletionQuery(std::string queryString) : queryString_(std::move(queryString)) {}
    static std::shared_ptr<const KRTCompletionQuery> initWithQueryString(std::string queryString) {
        return std::make_shared<const KRTCompletionQuery>(std::move(queryString));
    }
    const std::string& queryString() const { return queryString_; }

private:
    std::string queryString_;
};
using KRTCompletionQueryPtr = std::shared_ptr<const KRTCompletionQuery>;
