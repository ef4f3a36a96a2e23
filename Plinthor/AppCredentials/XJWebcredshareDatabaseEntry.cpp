#include "Plinthor/AppCredentials/XJWebcredshareDatabaseEntry.h"

#include <cstdio>

#include "Outside/Desktop/AssociatedDomains.h"
#include "Plinthor/Associations/XJDomainAssociationUtilities.h"

using outside::desktop::AssociatedDomains;
using outside::desktop::AssociatedDomainServiceType;

namespace {

std::int64_t kindOf(AssociatedDomainServiceType type) {
    switch (type) {
        case AssociatedDomainServiceType::ActivityContinuation: return XJWebcredshareDatabaseEntry::serviceActivityContinuation;
        case AssociatedDomainServiceType::AppLinks: return XJWebcredshareDatabaseEntry::serviceAppLinks;
        case AssociatedDomainServiceType::WebCredentials: return XJWebcredshareDatabaseEntry::serviceWebCredentials;
        case AssociatedDomainServiceType::MessageFilter: return XJWebcredshareDatabaseEntry::serviceMessageFiltering;
        case AssociatedDomainServiceType::SpamReporting: return XJWebcredshareDatabaseEntry::serviceSpamReporting;
        case AssociatedDomainServiceType::AuthorizationServices: return XJWebcredshareDatabaseEntry::serviceAuthorizationServices;
        case AssociatedDomainServiceType::AppClips: return XJWebcredshareDatabaseEntry::serviceAppClips;
        case AssociatedDomainServiceType::Unknown: break;
    }
    return XJWebcredshareDatabaseEntry::serviceNone;
}

std::string_view nameOf(std::int64_t kind) {
    static constexpr AssociatedDomainServiceType byKind[] = {
        AssociatedDomainServiceType::Unknown,       AssociatedDomainServiceType::MessageFilter,
        AssociatedDomainServiceType::SpamReporting, AssociatedDomainServiceType::AuthorizationServices,
        AssociatedDomainServiceType::ActivityContinuation, AssociatedDomainServiceType::AppLinks,
        AssociatedDomainServiceType::AppClips,      AssociatedDomainServiceType::WebCredentials,
    };
    if (kind < 1 || kind > 7) return "Unknown";
    return AssociatedDomains::serviceTypeName(byKind[kind]);
}

}  // namespace

XJWebcredshareDatabaseEntry::XJWebcredshareDatabaseEntry(std::string domain, std::string appID, std::int64_t service, bool approved)
    : approved_(approved), domain_(std::move(domain)), appID_(std::move(appID)), service_(service) {}

std::optional<XJWebcredshareDatabaseEntry> XJWebcredshareDatabaseEntry::initWithServiceDetails(
    const outside::desktop::AssociatedDomainServiceDetails& details) {
    const auto& s = details.serviceSpecifier;
    if (!s.domain || !s.applicationIdentifier || !s.serviceType) return std::nullopt;
    return _initWithDomain(*s.domain, *s.applicationIdentifier, kindOf(*s.serviceType), details.isApproved);
}

std::optional<XJWebcredshareDatabaseEntry> XJWebcredshareDatabaseEntry::_initWithDomain(const std::string& domain, const std::string& appID,
                                                                                        std::int64_t service, bool isApproved) {
    auto stripped = XJDomainAssociationUtilities::domainByStrippingSubdomainWildcardPrefixIfNecessary(domain);
    if (stripped.empty() || appID.empty()) return std::nullopt;
    return XJWebcredshareDatabaseEntry(std::move(stripped), appID, service, isApproved);
}

std::string XJWebcredshareDatabaseEntry::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<XJWebcredshareDatabaseEntry: " + std::string(address) + "; domain = " + domain_ + "; appID = " + appID_ +
           "; service = " + std::string(nameOf(service_)) + "; approved = " + (approved_ ? "1" : "0") + ">";
}
