// What every source of a resume browsing item offers: the recent items of other devices and
// the tabs closed lately. Kept apart from the sources so that the recent item can take it on.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"

// One source of a cluster item.
class KRTResumeBrowsingClusterItem {
public:
    virtual ~KRTResumeBrowsingClusterItem() = default;
    virtual std::string uuidString() const = 0;
    virtual outside::Date lastViewedDate() const = 0;
    virtual std::optional<std::string> title() const = 0;
    virtual std::optional<outside::URL> url() const = 0;
    virtual std::optional<std::string> topicTitle() const = 0;
    virtual bool isEqual(const KRTResumeBrowsingClusterItem& other) const = 0;
    virtual std::size_t hash() const = 0;
};
using KRTResumeBrowsingClusterItemPtr = std::shared_ptr<KRTResumeBrowsingClusterItem>;
