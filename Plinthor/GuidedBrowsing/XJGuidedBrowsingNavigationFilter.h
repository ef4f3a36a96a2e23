// The navigation filter of a guided-browsing tab: a value around the core library's filter
// object (shared between copies), whose text the guided-browsing service interprets.
#pragma once

#include <memory>
#include <string>

#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingNavigationFilter.h"

class XJGuidedBrowsingNavigationFilter {
public:
    explicit XJGuidedBrowsingNavigationFilter(std::string filterString)
        : wrapped_(std::make_shared<const KRTGuidedBrowsingNavigationFilter>(std::move(filterString))) {}
    explicit XJGuidedBrowsingNavigationFilter(std::shared_ptr<const KRTGuidedBrowsingNavigationFilter> wrapped) : wrapped_(std::move(wrapped)) {}

    const std::string& filterString() const { return wrapped_->filterString(); }
    const std::shared_ptr<const KRTGuidedBrowsingNavigationFilter>& wrapped() const { return wrapped_; }

private:
    // Never null.
    std::shared_ptr<const KRTGuidedBrowsingNavigationFilter> wrapped_;
};
