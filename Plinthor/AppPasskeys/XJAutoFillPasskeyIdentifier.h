// The identifier of a passkey offered to AutoFill: the credential identifier and the group it
// belongs to. Immutable (a copy is the same object); archivable; equal by its core identifier.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Marrowin/Passkeys/KRTAutoFillPasskey.h"

class XJAutoFillPasskeyIdentifier final : public outside::SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "XJAutoFillPasskeyIdentifier";

    explicit XJAutoFillPasskeyIdentifier(KRTPublicKeyCredentialIdentifier coreIdentifier) : coreIdentifier_(std::move(coreIdentifier)) {}

    const KRTPublicKeyCredentialIdentifier& coreIdentifier() const { return coreIdentifier_; }
    const std::string& credentialID() const { return coreIdentifier_.credentialID; }
    const std::string& groupID() const { return coreIdentifier_.groupID; }

    bool isEqual(const XJAutoFillPasskeyIdentifier& other) const { return coreIdentifier_ == other.coreIdentifier_; }
    std::size_t hash() const { return coreIdentifier_.hash(); }

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static void registerArchiveClass();

private:
    KRTPublicKeyCredentialIdentifier coreIdentifier_;
};
