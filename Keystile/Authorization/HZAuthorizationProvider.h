// The roles around an authorization: a provider makes requests (and a request keeps the
// provider that made it); a credential is what an authorization hands back. Both are
// reference-counted objects; credentials can be copied and securely archived.
//
// Thread-safety: as each concrete class says.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"

class HZAuthorizationProvider {
public:
    virtual ~HZAuthorizationProvider() = default;
    // The class name as apps see it (used in descriptions).
    virtual std::string_view className() const = 0;
};

// The provider a new request keeps: this one when something shares it, else a copy of it (a
// provider made on the stack or held as a member has no shared owner for the request to keep).
template <typename Provider>
std::shared_ptr<Provider> providerForNewRequest(Provider& provider) {
    if (auto shared = provider.weak_from_this().lock()) return shared;
    return std::make_shared<Provider>(provider);
}

class HZAuthorizationCredential : public outside::SecureCoding {
public:
    virtual std::string_view className() const { return archiveClassName(); }
    virtual std::shared_ptr<HZAuthorizationCredential> copy() const = 0;
    // A description that is safe to log publicly: no password, token or key material.
    virtual std::string description() const;
};
