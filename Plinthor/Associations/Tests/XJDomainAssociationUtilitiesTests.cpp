/*
 * Checks the domain rules and the settings link mapping by exact results. Links are read back
 * through the core library's parser, so the tests pin the parameters and not the link's spelling.
 */
#include <gtest/gtest.h>

#include "Outside/Marrowin/Support/KRTPasswordManagerURL.h"
#include "Plinthor/Associations/XJDomainAssociationUtilities.h"
#include "Plinthor/Associations/XJPasswordManagerURL.h"

namespace {

using U = XJDomainAssociationUtilities;

TEST(DomainAssociationUtilities, WildcardsProhibitedDomainsAndSuites) {
    EXPECT_EQ(U::domainByStrippingSubdomainWildcardPrefixIfNecessary("*.example.com"), "example.com");
    // Only a leading "*." is stripped, so a wildcard further in, or a star without its dot, leaves
    // the domain as it was.
    EXPECT_EQ(U::domainByStrippingSubdomainWildcardPrefixIfNecessary("a.*.example.com"), "a.*.example.com");
    EXPECT_EQ(U::domainByStrippingSubdomainWildcardPrefixIfNecessary("*example.com"), "*example.com");

    // "shop.app.link" ends in ".app.link" and is refused, but "myapp.link" has no dot before
    // "app.link" and "app.link.example.com" ends in another domain.
    struct Case {
        const char* domain;
        bool prohibited;
    } cases[] = {{"APP.LINK", true}, {"shop.app.link", true}, {"Shop.Page.Link", true}, {"myapp.link", false},
                 {"example.com", false}, {"app.link.example.com", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(U::domainIsProhibitedForSavingCredentials(c.domain), c.prohibited) << c.domain;

    // The suite list is compared with the whole domain, so a subdomain of an entry does not count.
    EXPECT_TRUE(U::highLevelDomainHasSuiteOfAssociatedApps("PLATFORM.example"));
    EXPECT_FALSE(U::highLevelDomainHasSuiteOfAssociatedApps("www.platform.example"));
}

TEST(PasswordManagerURL, SettingsLinksMapToPasswordManagerLinks) {
    using outside::URL;
    const auto plain = XJPasswordManagerURL::passwordManagerURL();
    EXPECT_EQ(XJPasswordManagerURL::passwordManagerURLWithPrefsURL(*URL::parse("x-zantic.systempreferences:com.zantic.Passwords")), plain);
    EXPECT_EQ(XJPasswordManagerURL::passwordManagerURLWithPrefsURL(*URL::parse("x-zantic.systempreferences:x?")), plain);

    auto items = XJPasswordManagerURL::passwordManagerURLWithPrefsURL(*URL::parse("x-zantic.systempreferences:x?search=mail&flag"));
    EXPECT_EQ(KRTPasswordManagerURL::parametersFromURL(items), (std::map<std::string, std::string>{{"flag", ""}, {"search", "mail"}}));

    // Decoded once, the query reads "prefs:root=PASSWORDS&path=example.com", a settings link in
    // itself.
    auto inner = XJPasswordManagerURL::passwordManagerURLWithPrefsURL(
        *URL::parse("x-zantic.systempreferences:x?prefs:root%3DPASSWORDS%26path%3Dexample.com"));
    EXPECT_EQ(KRTPasswordManagerURL::parametersFromURL(inner),
              (std::map<std::string, std::string>{{"path", "example.com"}, {"root", "PASSWORDS"}}));

    // The space and the ampersand must survive escaping and parsing, or the group identifier would
    // be split.
    EXPECT_EQ(KRTPasswordManagerURL::parametersFromURL(XJPasswordManagerURL::passwordManagerURLForSharingGroupWithGroupID("G 1&2")),
              (std::map<std::string, std::string>{{"sharingGroupID", "G 1&2"}}));
    EXPECT_EQ(KRTPasswordManagerURL::parametersFromURL(XJPasswordManagerURL::passwordManagerURLForKinshareGroupSetup()),
              (std::map<std::string, std::string>{{"setUpKinshareGroup", "true"}}));
    EXPECT_EQ(XJPasswordManagerURL::passwordManagerURLWithParameters({}), plain);
}

}  // namespace
