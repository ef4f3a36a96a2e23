// The associated-domains service: which domains an app declares for which service (web
// credentials, app links, ...) and whether each declaration is approved. Declarations come
// from the application's manifest in the application registry:
//
//   "associatedDomains": [{"service": "webcredentials", "domain": "*.example.com", "approved": true},
//                         "applinks:example.com"]
//
// The string form is an approved declaration. Service names: "activitycontinuation",
// "applinks", "webcredentials", "messagefilter", "spamreporting", "authsrv", "appclips";
// any other name is kept as an unknown service. Developer mode (which turns off the
// association quirks of callers) is LUMORA_ASSOCIATED_DOMAINS_DEVELOPER_MODE=1.
//
// Stateless over an immutable registry: thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/Result.h"

namespace outside::desktop {

class ApplicationRegistry;

enum class AssociatedDomainServiceType {
    ActivityContinuation,
    AppLinks,
    WebCredentials,
    MessageFilter,
    SpamReporting,
    AuthorizationServices,
    AppClips,
    Unknown,
};

struct AssociatedDomainServiceSpecifier {
    std::optional<AssociatedDomainServiceType> serviceType;
    std::optional<std::string> domain;
    // "<team>.<bundle identifier>" as the registry records it.
    std::optional<std::string> applicationIdentifier;
};

struct AssociatedDomainServiceDetails {
    AssociatedDomainServiceSpecifier serviceSpecifier;
    bool isApproved = false;
};

class AssociatedDomains {
public:
    // Every declaration matching the specifier's present fields (an absent field matches
    // everything), in registry then declaration order.
    static Result<std::vector<AssociatedDomainServiceDetails>> serviceDetailsWithServiceSpecifier(
        const AssociatedDomainServiceSpecifier& specifier, const ApplicationRegistry& registry);
    static bool isDeveloperModeEnabled();
    static std::string_view serviceTypeName(AssociatedDomainServiceType type);
    static AssociatedDomainServiceType serviceTypeForName(std::string_view name);
};

}  // namespace outside::desktop
