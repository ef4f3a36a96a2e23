// Questions about domains from apps' associated-domain declarations and from saving decisions:
// the wildcard form of an associated domain, domains of link-routing services (credentials are
// never saved for them: they stand between a page and its real site), and high-level domains
// of organisations that publish a whole suite of apps under one domain.
// Stateless over two built-in lists made once per process: thread-safe.
#pragma once

#include <string>
#include <string_view>

class XJDomainAssociationUtilities {
public:
    static std::string domainByStrippingSubdomainWildcardPrefixIfNecessary(std::string_view domain);
    static bool domainIsProhibitedForSavingCredentials(std::string_view domain);
    static bool highLevelDomainHasSuiteOfAssociatedApps(std::string_view highLevelDomain);
};
