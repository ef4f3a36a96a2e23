// One entry of an allowed or excluded credential list: a credential identifier and, for
// security keys, the transports it can be reached over (absent for platform passkeys).
//
// Immutable after construction; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Outside/Base/KeyedArchive.h"

class JWXPublicKeyCredentialDescriptor final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "JWXPublicKeyCredentialDescriptor";

    // A platform credential: no transports.
    explicit JWXPublicKeyCredentialDescriptor(outside::Data credentialID) : credentialID_(std::move(credentialID)) {}
    JWXPublicKeyCredentialDescriptor(outside::Data credentialID, std::optional<std::vector<std::string>> transports)
        : credentialID_(std::move(credentialID)), transports_(std::move(transports)) {}

    const outside::Data& credentialID() const { return credentialID_; }
    const std::optional<std::vector<std::string>>& transports() const { return transports_; }

    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

    // Descriptor lists travel inside options as values (an array of dictionaries).
    outside::Value archivedValue() const;
    static std::shared_ptr<JWXPublicKeyCredentialDescriptor> fromArchivedValue(const outside::Value& value);

private:
    outside::Data credentialID_;
    std::optional<std::vector<std::string>> transports_;
};

using JWXPublicKeyCredentialDescriptorList = std::vector<std::shared_ptr<JWXPublicKeyCredentialDescriptor>>;
