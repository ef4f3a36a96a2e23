// The records of the privacy report: first parties (sites the user visited) and third parties
// (domains their pages loaded from), the known trackers among the third parties with their
// owners, and the tracked first parties with the trackers met there. Records compare and hash
// by domain alone, whatever their class.
//
// Plain values: use one on one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class KRTKnownTrackingThirdParty;

class KRTTrackingCapableFirstParty {
public:
    KRTTrackingCapableFirstParty() = default;
    explicit KRTTrackingCapableFirstParty(std::string domain) : domain_(std::move(domain)) {}
    virtual ~KRTTrackingCapableFirstParty() = default;

    const std::string& domain() const { return domain_; }
    bool isEqual(const KRTTrackingCapableFirstParty& other) const { return domain_ == other.domain_; }
    std::size_t hash() const;

private:
    std::string domain_;
};

class KRTTrackedFirstParty : public KRTTrackingCapableFirstParty {
public:
    using Trackers = std::vector<std::shared_ptr<KRTKnownTrackingThirdParty>>;

    explicit KRTTrackedFirstParty(std::string domain) : KRTTrackingCapableFirstParty(std::move(domain)) {}

    const Trackers& blockedTrackers() const { return blockedTrackers_; }
    void setBlockedTrackers(Trackers trackers) { blockedTrackers_ = std::move(trackers); }
    const Trackers& preventedTrackers() const { return preventedTrackers_; }
    void setPreventedTrackers(Trackers trackers) { preventedTrackers_ = std::move(trackers); }
    // The prevented trackers and then the blocked ones, in ascending case-insensitive order of domain.
    Trackers trackers() const;

private:
    Trackers blockedTrackers_;
    Trackers preventedTrackers_;
};

class KRTTrackingCapableThirdParty {
public:
    using FirstParties = std::vector<std::shared_ptr<const KRTTrackingCapableFirstParty>>;

    KRTTrackingCapableThirdParty() = default;
    KRTTrackingCapableThirdParty(std::string domain, FirstParties firstParties)
        : domain_(std::move(domain)), firstParties_(std::move(firstParties)) {}
    virtual ~KRTTrackingCapableThirdParty() = default;

    const std::string& domain() const { return domain_; }
    const FirstParties& firstParties() const { return firstParties_; }
    bool isEqual(const KRTTrackingCapableThirdParty& other) const { return domain_ == other.domain_; }
    std::size_t hash() const;

private:
    std::string domain_;
    FirstParties firstParties_;
};

class KRTKnownTrackingThirdParty : public KRTTrackingCapableThirdParty {
public:
    KRTKnownTrackingThirdParty(std::string domain, FirstParties firstParties, std::string ownerName)
        : KRTTrackingCapableThirdParty(std::move(domain), std::move(firstParties)), ownerName_(std::move(ownerName)) {}

    const std::string& ownerName() const { return ownerName_; }
    void setOwnerName(std::string ownerName) { ownerName_ = std::move(ownerName); }

    // This tracker's domain and owner with its first parties followed by those of `other` it
    // lacks (by domain), in ascending case-insensitive order of domain.
    std::shared_ptr<KRTKnownTrackingThirdParty> thirdPartyCoalescedWithThirdParty(const KRTTrackingCapableThirdParty& other) const;

private:
    std::string ownerName_;
};

// The order of the report's lists: ascending, case-insensitive, stable for equal domains.
bool lumora_domainPrecedesDomain(const std::string& a, const std::string& b);
