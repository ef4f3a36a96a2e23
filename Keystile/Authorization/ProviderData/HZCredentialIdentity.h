// What every credential identity offers, whatever its kind (password, passkey, one-time code):
// the service it is for, a user name, the provider's own record key and a rank. Identities
// that came from an identity store also name that store. Lists of mixed kinds (the identity
// store's lookup by service) hold them through these contracts.
//
// Contracts only; each concrete identity says how it may be shared between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HZCredentialServiceIdentifier;

class HZCredentialIdentity {
public:
    virtual ~HZCredentialIdentity() = default;
    virtual std::shared_ptr<const HZCredentialServiceIdentifier> serviceIdentifier() const = 0;
    virtual const std::string& user() const = 0;
    virtual const std::optional<std::string>& recordIdentifier() const = 0;
    virtual std::int64_t rank() const = 0;
    virtual void setRank(std::int64_t rank) = 0;
};

class HZCredentialIdentityPrivate : public HZCredentialIdentity {
public:
    // The identity store the identity came from; nothing for identities a caller built.
    virtual const std::optional<std::string>& credentialIdentityStoreIdentifier() const = 0;
};

// The text of a string field an archive may have left null, empty when it is null: for the
// callers that only show or hand on the text.
inline const std::string& stringOrEmpty(const std::optional<std::string>& field) {
    static const std::string empty;
    return field ? *field : empty;
}

using HZCredentialIdentityList = std::vector<std::shared_ptr<HZCredentialIdentity>>;
