// The read-only view of a password credential that callers use without caring where it came
// from: the identities a provider extension publishes answer it, and the saved credentials of
// the AutoFill lists offer the same members (all but type()), so that a list can treat both
// alike. Conforming classes are copyable and archivable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Dispatch/Date.h"

class XJLumoraPasswordCredential : public outside::SecureCoding {
public:
    ~XJLumoraPasswordCredential() override = default;

    virtual const std::string& user() const = 0;
    // The site the credential is for: a host or a domain; nothing when there is none.
    virtual std::optional<std::string> site() const = 0;
    virtual std::optional<std::string> password() const = 0;
    virtual outside::Date creationDate() const = 0;
    // Whether the credential belongs to a provider extension rather than to the built-in store.
    virtual bool isExternal() const = 0;
    // The XJCredentialIdentityType of the credential.
    virtual std::int64_t type() const = 0;
    virtual std::optional<std::string> externalProviderBundleID() const = 0;
    virtual std::optional<std::string> externalProviderExtensionBundleID() const = 0;
    // A copy of the same class and values.
    virtual std::shared_ptr<XJLumoraPasswordCredential> copyCredential() const = 0;
};
