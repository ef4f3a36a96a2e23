#include "Plinthor/Associations/XJDomainAssociationUtilities.h"
#include "Plinthor/IdentityStore/IdentityDomains.h"

#include <array>
#include <cctype>

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && outside::plinthor::equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

// Link-routing, deep-link and attribution services: a page on them only forwards to the real
// site, so a password saved for them would be offered on every site they forward to.
constexpr std::array<std::string_view, 27> kProhibitedForSaving{
    ".app.link",       ".test-app.link",  ".page.link",      ".onelink.me",     ".go.link",
    ".smart.link",     ".deep.link",      ".click.link",     ".link.to",        ".lnk.to",
    ".applink.to",     ".open.link",      ".redirect.link",  ".adj.st",         ".bnc.lt",
    ".sng.link",       ".urlgeni.us",     ".app.goo.gl",     ".onelink.to",     ".trk.link",
    ".track.link",     ".attribution.link", ".links.link",   ".deeplink.me",    ".applinks.io",
    ".launch.link",    ".tap.link",
};

// Organisations whose many apps share one high-level domain; configuration of this build.
constexpr std::array<std::string_view, 7> kSuiteOfAssociatedApps{
    "platform.example", "commerce.example", "social.example", "payments.example",
    "software.example", "search.example",   "gov.example",
};

}  // namespace

std::string XJDomainAssociationUtilities::domainByStrippingSubdomainWildcardPrefixIfNecessary(std::string_view domain) {
    if (domain.size() >= 2 && domain.substr(0, 2) == "*.") domain.remove_prefix(2);
    return std::string(domain);
}

bool XJDomainAssociationUtilities::domainIsProhibitedForSavingCredentials(std::string_view domain) {
    for (auto entry : kProhibitedForSaving) {
        if (endsWithIgnoringCase(domain, entry) || outside::plinthor::equalsIgnoringCase(domain, entry.substr(1))) return true;
    }
    return false;
}

bool XJDomainAssociationUtilities::highLevelDomainHasSuiteOfAssociatedApps(std::string_view highLevelDomain) {
    for (auto entry : kSuiteOfAssociatedApps) {
        if (outside::plinthor::equalsIgnoringCase(highLevelDomain, entry)) return true;
    }
    return false;
}
