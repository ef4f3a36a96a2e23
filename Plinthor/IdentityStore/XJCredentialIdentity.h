// A credential identity: the small, secret-free record a credential provider extension
// publishes about one credential it holds (service, user name, the provider's own record
// identifier, a rank). Stored per provider in an identity store, sent between processes as a
// keyed archive, shown and ordered by the AutoFill lists.
//
// The base class is kind 0; XJPasswordCredentialIdentity, XJPasskeyCredentialIdentity and
// XJOneTimeCodeCredentialIdentity are kinds 1, 2 and 4. Every field is fixed at creation except
// rowIdentifier (written by the store on its queue) and owningExtensionState; both are safe to
// read and write from any thread. Absent strings of the three identifying fields are empty
// strings: there is one way to say "no user name", so stores match them consistently; a record
// identifier the provider never gave is absent when the identity is made, and "" once it has
// been archived or stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Dispatch/Date.h"
#include "Plinthor/IdentityStore/XJCredentialIdentityType.h"
#include "Plinthor/IdentityStore/XJLumoraPasswordCredential.h"

class XJCredentialProviderExtensionState;

class XJCredentialIdentity : public XJLumoraPasswordCredential {
public:
    static constexpr std::string_view className = "XJCredentialIdentity";
    static constexpr std::int64_t notStoredRowIdentifier = -1;

    // There is no identity without its fields.
    XJCredentialIdentity() = delete;
    XJCredentialIdentity(std::int64_t rowIdentifier, std::string serviceIdentifier,
                         std::int64_t serviceIdentifierType, std::optional<std::string> serviceDisplayName,
                         std::optional<std::string> externalRecordIdentifier, std::string user, std::int64_t rank,
                         std::shared_ptr<const XJCredentialProviderExtensionState> owningExtensionState = nullptr);
    // Not stored yet (row identifier -1).
    XJCredentialIdentity(std::string serviceIdentifier, std::int64_t serviceIdentifierType,
                         std::optional<std::string> serviceDisplayName, std::optional<std::string> externalRecordIdentifier,
                         std::string user, std::int64_t rank);
    ~XJCredentialIdentity() override;

    // 0 for the base class, else the XJCredentialIdentityType of the kind.
    std::int64_t type() const override { return 0; }

    std::int64_t rowIdentifier() const { return rowIdentifier_.load(std::memory_order_relaxed); }
    void setRowIdentifier(std::int64_t row) { rowIdentifier_.store(row, std::memory_order_relaxed); }
    std::int64_t serviceIdentifierType() const { return serviceIdentifierType_; }
    const std::string& serviceIdentifier() const { return serviceIdentifier_; }
    // The provider's own identifier of the record, when it gave one.
    const std::optional<std::string>& externalRecordIdentifier() const { return externalRecordIdentifier_; }
    const std::string& user() const override { return user_; }
    std::int64_t rank() const { return rank_; }
    const std::optional<std::string>& serviceDisplayName() const { return serviceDisplayName_; }
    std::shared_ptr<const XJCredentialProviderExtensionState> owningExtensionState() const;
    void setOwningExtensionState(std::shared_ptr<const XJCredentialProviderExtensionState> state);

    // The kind in the core library's numbering: 0 and 2 stay, anything else is 1 (URL).
    std::int64_t krtServiceIdentifierType() const;

    // The password-credential view shared with saved credentials.
    // The host for a URL identity, else the service identifier; nothing when a URL has no host.
    std::optional<std::string> site() const override;
    std::optional<std::string> password() const override { return std::nullopt; }
    // Identities carry no date: always the distant past (0001-01-01).
    static constexpr outside::Date kNoCreationDate{-63113904000.0};
    outside::Date creationDate() const override { return kNoCreationDate; }
    bool isExternal() const override { return true; }
    // The bundle identifiers of the owning extension's app and of the extension itself.
    std::optional<std::string> externalProviderBundleID() const override;
    std::optional<std::string> externalProviderExtensionBundleID() const override;
    std::shared_ptr<XJLumoraPasswordCredential> copyCredential() const override { return copy(); }

    // The domain the AutoFill order compares: the display name of an app identity, else the
    // domain or URL host without one leading "www." label. Computed once.
    std::optional<std::string> _domainWithoutWWWDot() const;
    // -1 when this identity comes before `other` in AutoFill lists, 1 after, 0 either way.
    int compareForAutoFill(const XJCredentialIdentity& other) const;

    // Equal when `other` is an identity of any kind with the same service identifier, service
    // kind, user and record identifier (a missing one equal to an empty one, as the store keeps
    // them). Passkeys narrow this (see XJPasskeyCredentialIdentity).
    virtual bool isEqual(const XJCredentialIdentity& other) const;
    std::size_t hash() const;
    // A copy of the same kind and fields, without the owning extension state.
    virtual std::shared_ptr<XJCredentialIdentity> copy() const;

    std::string_view archiveClassName() const override { return className; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

    // Class names a decode of identities may allow.
    static constexpr std::string_view passwordClassName = "XJPasswordCredentialIdentity";
    static constexpr std::string_view passkeyClassName = "XJPasskeyCredentialIdentity";
    static constexpr std::string_view oneTimeCodeClassName = "XJOneTimeCodeCredentialIdentity";

protected:
    struct DecodedFields;
    static std::optional<DecodedFields> decodeBaseFields(outside::KeyedUnarchiver& coder);

private:
    std::atomic<std::int64_t> rowIdentifier_;
    std::int64_t serviceIdentifierType_;
    std::string serviceIdentifier_;
    std::optional<std::string> externalRecordIdentifier_;
    std::string user_;
    std::int64_t rank_;
    std::optional<std::string> serviceDisplayName_;

    mutable std::mutex mutex_;
    // Guarded by mutex_. The comparison domain, once computed (never for app identities).
    mutable std::optional<std::string> domainWithoutWWWDot_;
    std::shared_ptr<const XJCredentialProviderExtensionState> owningExtensionState_;
};

struct XJCredentialIdentity::DecodedFields {
    std::int64_t rowIdentifier;
    std::string serviceIdentifier;
    std::int64_t serviceIdentifierType;
    std::optional<std::string> serviceDisplayName;
    std::optional<std::string> externalRecordIdentifier;
    std::string user;
    std::int64_t rank;
    std::shared_ptr<const XJCredentialProviderExtensionState> owningExtensionState;
};

using XJCredentialIdentityPtr = std::shared_ptr<XJCredentialIdentity>;
