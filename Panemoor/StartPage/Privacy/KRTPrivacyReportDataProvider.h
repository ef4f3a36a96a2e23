// What the privacy report's views read: the known trackers (all of them, those only prevented,
// those blocked), the tracked first parties, the most-seen tracker, the owners and the share of
// visited sites that had trackers, and the loads that fill them. The lists are kept sorted by
// their sort descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Outside/Dispatch/Date.h"
#include "Panemoor/StartPage/Privacy/KRTTrackingParties.h"

// One key of a list's order. The keys the report's records have: "domain", "ownerName" and
// "firstParties.@count" for trackers; "domain", "trackers.@count", "blockedTrackers.@count" and
// "preventedTrackers.@count" for first parties. Any other key leaves records in the order they
// were in (it ends nothing: a wrong key costs only the order).
struct PrivacyReportSortDescriptor {
    std::string key;
    bool ascending = true;
    bool operator==(const PrivacyReportSortDescriptor&) const = default;
};
using PrivacyReportSortDescriptors = std::vector<PrivacyReportSortDescriptor>;

class KRTPrivacyReportDataProvider {
public:
    using Trackers = std::vector<std::shared_ptr<KRTKnownTrackingThirdParty>>;
    using TrackedFirstParties = std::vector<std::shared_ptr<KRTTrackedFirstParty>>;

    virtual ~KRTPrivacyReportDataProvider() = default;

    virtual void loadDataWithCompletionHandler(std::function<void()> completionHandler) = 0;
    virtual void loadDataFromStartDate(outside::Date startDate, outside::Date endDate, std::function<void()> completionHandler) = 0;
    virtual const Trackers& knownTrackers() const = 0;
    virtual const Trackers& preventedKnownTrackers() const = 0;
    virtual const Trackers& blockedKnownTrackers() const = 0;
    virtual const PrivacyReportSortDescriptors& knownTrackersSortDescriptors() const = 0;
    virtual void setKnownTrackersSortDescriptors(std::optional<PrivacyReportSortDescriptors> descriptors) = 0;
    virtual const TrackedFirstParties& trackedFirstParties() const = 0;
    virtual const PrivacyReportSortDescriptors& trackedFirstPartiesSortDescriptors() const = 0;
    virtual void setTrackedFirstPartiesSortDescriptors(std::optional<PrivacyReportSortDescriptors> descriptors) = 0;
    virtual const std::shared_ptr<KRTKnownTrackingThirdParty>& mostSeenKnownTracker() const = 0;
    virtual const std::set<std::string>& trackerOwnerNames() const = 0;
    virtual double ratioOfTrackedFirstPartiesToAllVisited() const = 0;
    virtual bool hasData() const = 0;
};
