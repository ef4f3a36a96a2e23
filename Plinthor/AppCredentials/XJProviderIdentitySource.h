// Where the saved-credential lookups fetch provider extensions' credential identities: by
// default a new identity service proxy per lookup (invalidated after its reply); tests and
// benchmarks give their own. Each fetch calls its completion once, on any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

class XJProviderIdentitySource {
public:
    using IdentityList = std::vector<XJCredentialIdentityPtr>;
    using FetchCompletion = std::function<void(IdentityList)>;

    // A source over a new identity service proxy.
    static std::shared_ptr<XJProviderIdentitySource> makeBrokerwellSource();
    virtual ~XJProviderIdentitySource() = default;

    virtual void fetchPasswordCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion) = 0;
    virtual void fetchAllCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion) = 0;
    virtual void fetchPasskeyCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion) = 0;
    virtual void fetchAllPaskeyCredentialIdentitiesWithCompletion(FetchCompletion completion) = 0;
    virtual void fetchOneTimeCodeCredentialIdentitiesMatchingDomains(std::vector<std::string> domains, FetchCompletion completion) = 0;
    virtual void invalidate() {}
};
