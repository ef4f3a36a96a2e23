// Where the website checks of the saved accounts keep what they found, so that a manager made
// later, in this process or another (the agent's maintenance, the password manager), starts
// from it and a check's refresh interval holds across runs. The website metadata store keeps
// them beside its entries. A manager given none keeps its verdicts in one of memory, its own,
// for its life: the website checks are a cache that the next check fills again.
//
// Two kinds of verdict are kept, each by the site's key (the address the check asked):
// - on a change-password address, whether it can be trusted, and when that was found;
// - on a passkey endpoints address, the pages the site named (none when it named nothing, or
//   could not be asked), and when it was asked.
//
// Every call is synchronous: it returns once the verdicts are read or written. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Outside/Base/URL.h"
#include "Outside/Dispatch/Date.h"

struct KRTChangePasswordURLVerdict {
    bool hasReliableChangePasswordURL = false;
    outside::Date changePasswordURLReliabilityDateLastRefreshed;
};

struct KRTPasskeyAvailabilityVerdict {
    std::optional<outside::URL> enrollURL;
    std::optional<outside::URL> manageURL;
    outside::Date passkeyAvailabilityDateLastRefreshed;
};

class KRTWebsiteVerdictStore {
public:
    virtual ~KRTWebsiteVerdictStore() = default;

    // A store in memory, empty, kept by nothing else.
    static std::shared_ptr<KRTWebsiteVerdictStore> makeInMemory();

    virtual std::map<std::string, KRTChangePasswordURLVerdict> changePasswordURLVerdicts() = 0;
    virtual std::optional<KRTChangePasswordURLVerdict> changePasswordURLVerdict(const std::string& address) = 0;
    // Replaces the verdict on this one address; the others stay as they are.
    virtual void keepChangePasswordURLVerdict(const std::string& address, const KRTChangePasswordURLVerdict& verdict) = 0;
    // The change-password verdict kept for a high-level domain (the website metadata entry of
    // the domain), which a check of chosen accounts goes by: forgetting its date has the next
    // such check ask the site again. None: never reached, or forgotten.
    virtual std::optional<KRTChangePasswordURLVerdict> changePasswordURLVerdictOfDomain(const std::string& domain) = 0;
    virtual void keepChangePasswordURLVerdictOfDomain(const std::string& domain, const KRTChangePasswordURLVerdict& verdict) = 0;

    virtual std::map<std::string, KRTPasskeyAvailabilityVerdict> passkeyAvailabilityVerdicts() = 0;
    virtual void keepPasskeyAvailabilityVerdict(const std::string& address, const KRTPasskeyAvailabilityVerdict& verdict) = 0;

    // Drops the verdicts of the kind on every address not among `addresses`.
    virtual void dropChangePasswordURLVerdictsExcept(const std::set<std::string>& addresses) = 0;
    virtual void dropPasskeyAvailabilityVerdictsExcept(const std::set<std::string>& addresses) = 0;
};
