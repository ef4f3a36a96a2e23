// A credential offered to an app or a page: a saved account's user name and password with the
// site it belongs to, a provider extension's identity (an external credential), or a one-time
// code. Travels between processes as a keyed archive.
//
// The identifying fields are fixed at creation; requestedHost, lastUsedDate and the two flags
// are set by the lookup that makes the credential, before it is handed out. Not synchronised:
// share only values no one changes any more.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Dispatch/Date.h"
#include "Outside/Base/KeyedArchive.h"
#include "Plinthor/IdentityStore/XJCredentialIdentity.h"

class XJLumoraCredential : public outside::SecureCoding {
public:
    static constexpr std::string_view className = "XJLumoraCredential";
    // The creation date of external credentials without one.
    static constexpr outside::Date distantPast = XJCredentialIdentity::kNoCreationDate;

    XJLumoraCredential(std::string user, std::string password, std::string site, outside::Date creationDate,
                       std::optional<std::string> customTitle = std::nullopt, std::optional<std::string> groupName = std::nullopt,
                       std::optional<std::string> requestedHost = std::nullopt);
    static std::shared_ptr<XJLumoraCredential> initWithOneTimeCode(std::string code);
    static std::shared_ptr<XJLumoraCredential> initWithExternalCredential(XJCredentialIdentityPtr identity);

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    const std::string& site() const { return site_; }
    const std::optional<std::string>& customTitle() const { return customTitle_; }
    const std::optional<std::string>& groupName() const { return groupName_; }
    const outside::Date& creationDate() const { return creationDate_; }
    const std::optional<std::string>& oneTimeCode() const { return oneTimeCode_; }
    const XJCredentialIdentityPtr& externalCredential() const { return externalCredential_; }
    bool isExternalPasskey() const { return isExternalPasskey_; }
    bool isExternal() const { return externalCredential_ != nullptr; }
    std::optional<std::string> externalProviderBundleID() const;
    std::optional<std::string> externalProviderExtensionBundleID() const;

    const std::optional<std::string>& requestedHost() const { return requestedHost_; }
    void setRequestedHost(std::optional<std::string> host) { requestedHost_ = std::move(host); }
    const std::optional<outside::Date>& lastUsedDate() const { return lastUsedDate_; }
    void setLastUsedDate(std::optional<outside::Date> date) { lastUsedDate_ = date; }
    bool isDefaultForAnAssociatedDomain() const { return isDefaultForAnAssociatedDomain_; }
    void setIsDefaultForAnAssociatedDomain(bool value) { isDefaultForAnAssociatedDomain_ = value; }
    bool isForAppID() const { return isForAppID_; }
    void setIsForAppID(bool value) { isForAppID_ = value; }

    bool isEqual(const XJLumoraCredential& other) const;
    std::size_t hash() const;
    std::string description() const;

    std::string_view archiveClassName() const override { return className; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static std::shared_ptr<XJLumoraCredential> initWithCoder(outside::KeyedUnarchiver& coder);

private:
    XJLumoraCredential() = default;

    bool isExternalPasskey_ = false;
    bool isDefaultForAnAssociatedDomain_ = false;
    bool isForAppID_ = false;
    std::string user_;
    std::string password_;
    std::string site_;
    std::optional<std::string> customTitle_;
    std::optional<std::string> groupName_;
    std::optional<std::string> requestedHost_;
    std::optional<outside::Date> lastUsedDate_;
    outside::Date creationDate_{};
    std::optional<std::string> oneTimeCode_;
    XJCredentialIdentityPtr externalCredential_;
};

using XJLumoraCredentialPtr = std::shared_ptr<XJLumoraCredential>;
