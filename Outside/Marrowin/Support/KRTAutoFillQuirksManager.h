// The AutoFill quirk tables of the core library that tie apps and domains together beyond what
// apps declare: which domains share credentials with an app, and which groups of domains share
// credentials with each other (one company's sites under several registrable domains).
//
// The tables are read once from a JSON file, $LUMORA_AUTOFILL_QUIRKS when set, else
// <dataHome>/lumora/AutoFillQuirks.json:
//   {"appIDToDomains": {"<team>.<bundle id>": ["example.com", ...]},
//    "associatedDomains": [["example.com", "example.net"], ...],
//    "passwordRules": {"example.com": "minlength: 8; required: digit;", ...},
//    "changePasswordURLs": {"example.com": "https://example.com/account/password", ...},
//    "automaticPasswordChangeAllowlist": ["example.com", ...],
//    "domainsAskingForCredentialsOfOtherServicesWhenEmbedded": ["sign-in.example", ...],
//    "passwordChangeQuirks": {"example.com": [{"urlPattern": "/login", "onlyAfterSigningIn": false,
//        "actions": [{"runScript": "..."}, {"waitForNavigation": "/account"}, {"wait": 1.5}, {"autoFill": true}]}]}}
// The password rules are those of sites that publish none of their own; the change-password
// addresses, by high-level domain, those of sites whose well-known address leads nowhere useful
// (only https addresses are taken); the allowlist, the high-level domains where automatic
// password changes may run while they are limited to it.
// A missing or malformed file means empty tables. Updating from a server does not exist here.
// Immutable once made: thread-safe.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Outside/Base/URL.h"
#include "Outside/Marrowin/Support/KRTAutoFillAssociatedDomainsManager.h"
#include "Outside/Marrowin/Support/KRTPasswordChangeQuirk.h"

class KRTPasswordGenerationManager;

// The change-password addresses of the quirk tables.
class KRTChangePasswordURLManager {
public:
    // By high-level domain (compared ignoring case).
    explicit KRTChangePasswordURLManager(const std::map<std::string, std::string>& urls);
    // The domain's change-password address; none when the tables name none.
    std::optional<outside::URL> changePasswordURLForHighLevelDomain(std::string_view highLevelDomain) const;

private:
    std::map<std::string, outside::URL, std::less<>> urls_;
};

class KRTAutoFillQuirksManager {
public:
    struct Tables {
        std::map<std::string, std::vector<std::string>, std::less<>> appIDToDomains;
        std::vector<std::vector<std::string>> associatedDomains;
        std::map<std::string, std::string> passwordRules;
        std::map<std::string, std::string> changePasswordURLs;
        std::vector<std::string> automaticPasswordChangeAllowlist;
    };

    static std::shared_ptr<KRTAutoFillQuirksManager> sharedManagerAllowingServerUpdate(bool allowUpdate);
    // The same shared manager, put into `instance`.
    static void getSharedInstance(std::shared_ptr<KRTAutoFillQuirksManager>& instance, bool allowingUpdatingFromServer) {
        instance = sharedManagerAllowingServerUpdate(allowingUpdatingFromServer);
    }
    // Replaces the process's tables (tests and tools); null reads the file again on next use.
    static void setSharedManager(std::shared_ptr<KRTAutoFillQuirksManager> manager);
    explicit KRTAutoFillQuirksManager(Tables tables);
    // `domainsAskingForCredentialsOfOtherServicesWhenEmbedded`: the sites that, framed by
    // another site, ask for the credentials of services not their own.
    KRTAutoFillQuirksManager(Tables tables, std::vector<std::string> domainsAskingForCredentialsOfOtherServicesWhenEmbedded);
    // `passwordChangeQuirks`: by host without a leading "www." (compared ignoring case).
    KRTAutoFillQuirksManager(Tables tables, std::vector<std::string> domainsAskingForCredentialsOfOtherServicesWhenEmbedded,
                             std::map<std::string, KRTPasswordChangeQuirk> passwordChangeQuirks);

    // The password-change quirk of a host (a leading "www." and letter case do not count).
    std::optional<KRTPasswordChangeQuirk> passwordChangeQuirk(std::string_view host) const;

    // The page an automatic password change starts over from on `url`'s site: the tables name
    // none, so it is `url` itself.
    outside::URL startingURLForRetries(const outside::URL& url) const { return url; }

    std::vector<std::string> domainsWithAssociatedCredentialsForAppID(std::string_view appID) const;
    // The other domains of every group that holds `domain` (compared ignoring case).
    std::vector<std::string> domainsWithAssociatedCredentialsForDomain(std::string_view domain) const;
    // Whether `domain` (compared ignoring case) is one of the sites that, embedded by another
    // site, ask for credentials of other services.
    bool isDomainKnownToAskForCredentialsForOtherServicesWhenEmbeddedAsThirdParty(std::string_view domain) const;
    // The groups of associated domains as their own manager (never null).
    const std::shared_ptr<KRTAutoFillAssociatedDomainsManager>& associatedDomainsManager() const { return associatedDomains_; }
    // Password generation that knows the sites' password rules of the tables (never null).
    const std::shared_ptr<const KRTPasswordGenerationManager>& passwordGenerationManager() const { return passwordGeneration_; }
    // Whether `domain` (compared ignoring case) is on the automatic password change allowlist.
    bool isAutomaticPasswordChangeDomainIncludedInAllowlist(std::string_view domain) const;
    // The change-password addresses of the tables (never null).
    const std::shared_ptr<const KRTChangePasswordURLManager>& changePasswordURLManager() const { return changePasswordURLs_; }

private:
    Tables tables_;
    std::vector<std::string> domainsAskingForCredentialsOfOtherServicesWhenEmbedded_;
    std::shared_ptr<KRTAutoFillAssociatedDomainsManager> associatedDomains_;
    std::shared_ptr<const KRTPasswordGenerationManager> passwordGeneration_;
    std::shared_ptr<const KRTChangePasswordURLManager> changePasswordURLs_;
    std::map<std::string, KRTPasswordChangeQuirk> passwordChangeQuirks_;
};
