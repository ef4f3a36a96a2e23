// For the privacy report: which of the sites a page contacted are known trackers, and who owns
// them. The answer maps each such high-level domain to {"OwnerName": <owner's display name>};
// other domains are absent. The data is the tracker list shipped in the shared library's
// bundle (the resource "KRTDuckDuckGoTDS.json": an object from domain to an object whose
// "d" is the owner's name), read once per process on first use.
//
// Any thread; the completion runs before the call returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Outside/Base/Value.h"

class KRTKnownTrackerFilter {
public:
    virtual ~KRTKnownTrackerFilter() = default;
    virtual void getKnownTrackersFromHighLevelDomains(const std::vector<std::string>& highLevelDomains,
                                                      const std::function<void(outside::Value::Dictionary)>& completionHandler) const;

    // Domain to owner name, from the bundle's list; empty (and logged) when it cannot be read.
    static outside::Value::Dictionary _createKnownTrackersDictionary();
};
