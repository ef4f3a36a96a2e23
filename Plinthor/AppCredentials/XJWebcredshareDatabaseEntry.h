// One association of an app with a domain for one service kind (web credentials, app links,
// ...), as the associated-domains service records it, with whether it is approved. A plain
// value type; entries are made from the service's records or from domains a caller verified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace outside::desktop {
struct AssociatedDomainServiceDetails;
}

class XJWebcredshareDatabaseEntry {
public:
    // Service kinds.
    static constexpr std::int64_t serviceNone = 0;
    static constexpr std::int64_t serviceMessageFiltering = 1;
    static constexpr std::int64_t serviceSpamReporting = 2;
    static constexpr std::int64_t serviceAuthorizationServices = 3;
    static constexpr std::int64_t serviceActivityContinuation = 4;
    static constexpr std::int64_t serviceAppLinks = 5;
    static constexpr std::int64_t serviceAppClips = 6;
    static constexpr std::int64_t serviceWebCredentials = 7;

    // Nothing when the record lacks a domain, an application identifier or a service type.
    static std::optional<XJWebcredshareDatabaseEntry> initWithServiceDetails(const outside::desktop::AssociatedDomainServiceDetails& details);
    // Nothing for an empty domain or application identifier.
    static std::optional<XJWebcredshareDatabaseEntry> _initWithDomain(const std::string& domain, const std::string& appID,
                                                                      std::int64_t service, bool isApproved);

    bool isApproved() const { return approved_; }
    // The declared domain without a leading "*." wildcard.
    const std::string& domain() const { return domain_; }
    // "<team>.<bundle identifier>".
    const std::string& appID() const { return appID_; }
    std::int64_t service() const { return service_; }
    std::string description() const;

    friend bool operator==(const XJWebcredshareDatabaseEntry&, const XJWebcredshareDatabaseEntry&) = default;

private:
    XJWebcredshareDatabaseEntry(std::string domain, std::string appID, std::int64_t service, bool approved);

    bool approved_;
    std::string domain_;
    std::string appID_;
    std::int64_t service_;
};

using XJWebcredshareDatabaseEntryList = std::vector<XJWebcredshareDatabaseEntry>;

// The most entries the sorted-entries lookup answers for one app.
inline constexpr std::uint64_t maximumNumberOfWebCredentialEntriesToReturnForAppID = 10;
