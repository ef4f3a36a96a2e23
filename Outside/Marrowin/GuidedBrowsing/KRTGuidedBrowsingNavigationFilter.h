// The navigation filter of a guided-browsing tab: a text the guided-browsing service reads
// (this library does not interpret it). Immutable; shared between copies; thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/Value.h"

class KRTGuidedBrowsingNavigationFilter {
public:
    explicit KRTGuidedBrowsingNavigationFilter(std::string filterString) : filterString_(std::move(filterString)) {}
    const std::string& filterString() const { return filterString_; }

    // Its form on the connection: {"filterString": text}.
    outside::Value encoded() const;
    static std::shared_ptr<const KRTGuidedBrowsingNavigationFilter> decode(const outside::Value& value);

private:
    std::string filterString_;
};
