#include "Plinthor/IdentityStore/IdentityDomainMatching.h"

#include <mutex>

#include "Outside/Base/HighLevelDomain.h"
#include "Outside/SQLite/KRTSQLiteDatabase.h"
#include "Outside/SQLite/SQLiteFunctionArguments.h"
#include "Plinthor/IdentityStore/IdentityDomains.h"
#include "Plinthor/IdentityStore/PlinthorLog.h"
#include "Plinthor/IdentityStore/XJCredentialIdentityType.h"

namespace outside::plinthor {

IdentityDomainSet makeIdentityDomainSet(const std::vector<std::string>& domains) {
    IdentityDomainSet set;
    for (const auto& d : domains) {
        auto highLevelDomain = lowercased(highLevelDomainOrHost(d));
        set.applicationIdentifiers.insert(highLevelDomain);
        set.highLevelDomains.insert(std::move(highLevelDomain));
        set.applicationIdentifiers.insert(lowercased(d));
        if (auto app = applicationIdentifierFromAppURL(d)) set.applicationIdentifiers.insert(lowercased(*app));
    }
    return set;
}

std::shared_ptr<const IdentityDomainSet> identityDomainSetForRequest(const std::vector<std::string>& domains) {
    static std::mutex mutex;
    static std::vector<std::string> lastDomains;
    static std::shared_ptr<const IdentityDomainSet> lastSet;
    {
        std::lock_guard lock(mutex);
        if (lastSet && lastDomains == domains) return lastSet;
    }
    auto set = std::make_shared<const IdentityDomainSet>(makeIdentityDomainSet(domains));
    std::lock_guard lock(mutex);
    lastDomains = domains;
    lastSet = set;
    return set;
}

std::optional<std::string> identityMatchKey(std::string_view serviceIdentifier, std::int64_t serviceIdentifierType) {
    if (static_cast<std::uint64_t>(serviceIdentifierType) > XJCredentialServiceIdentifierTypeApp) {
        serviceIdentifierType = XJCredentialServiceIdentifierTypeDomain;
    }
    switch (serviceIdentifierType) {
    case XJCredentialServiceIdentifierTypeApp: {
        auto app = applicationIdentifierFromAppURL(serviceIdentifier);
        if (!app) return std::nullopt;
        return lowercased(*app);
    }
    case XJCredentialServiceIdentifierTypeURL: {
        auto host = hostOfURLString(serviceIdentifier);
        if (!host) return std::nullopt;
        auto domain = highLevelDomain(*host);
        if (!domain) return std::nullopt;
        return lowercased(*domain);
    }
    default:
        return lowercased(highLevelDomainOrHost(serviceIdentifier));
    }
}

bool identityMatchesDomains(std::string_view serviceIdentifier, std::int64_t serviceIdentifierType,
                            const IdentityDomainSet& domains) {
    auto key = identityMatchKey(serviceIdentifier, serviceIdentifierType);
    if (!key) return false;
    const bool isApp = serviceIdentifierType == XJCredentialServiceIdentifierTypeApp;
    return (isApp ? domains.applicationIdentifiers : domains.highLevelDomains).count(*key) != 0;
}

void registerIdentityDomainMatching(KRTSQLiteDatabase& database) {
    auto status = database.registerFunction(
        kIdentityDomainMatchingFunctionName, 3, [](const outside::sqlite::FunctionArguments& args) -> outside::Value {
            if (args.count() != 3) return outside::Value(0);
            auto service = args.text(0);
            if (!service) return outside::Value(0);
            auto* set = static_cast<const IdentityDomainSet*>(args.pointer(2, kIdentityDomainSetPointerType));
            if (!set) return outside::Value(0);
            return outside::Value(identityMatchesDomains(*service, args.int64(1), *set) ? 1 : 0);
        });
    if (!status) {
        credentialsLog().error("Failed to register the domain matching function: {}",
                               {outside::log::Pub(status.error().localizedDescription())});
    }
}

}  // namespace outside::plinthor
