// The object forms of the large blob extension, for callers of the object interface: shared,
// copyable and archivable, carrying the plain numbers of that interface (operation 0 read,
// 1 write; support requirement 0 required, 1 preferred). The requests and results convert them
// to and from the core library's members (largeBlobObject accessors); the value forms of
// HZAuthorizationPublicKeyCredentialLargeBlob.h carry the same facts as typed values.
//
// C++ cannot hold the value form and the object form under one name, so the object classes add
// "Object"; their archives use the names without it.
//
// Immutable apart from the assertion input's data to write and the registration input's
// support requirement, which are guarded; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Keystile/Authorization/HZAuthorizationPublicKeyCredentialLargeBlob.h"
#include "Outside/Base/KeyedArchive.h"

class HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput";
    HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject(std::int64_t operation, std::optional<outside::Data> dataToWrite)
        : operation_(operation), dataToWrite_(std::move(dataToWrite)) {}
    // No data to write.
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject> initWithOperation(std::int64_t operation) {
        return _initWithOperation(operation, std::nullopt);
    }
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject> _initWithOperation(
        std::int64_t operation, std::optional<outside::Data> dataToWrite) {
        return std::make_shared<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject>(operation, std::move(dataToWrite));
    }

    // From the value form: a read is operation 0, a write operation 1 with its data.
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject> fromValue(
        const HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput& value);

    std::int64_t operation() const { return operation_; }
    std::optional<outside::Data> dataToWrite() const { std::lock_guard l(lock_); return dataToWrite_; }
    void setDataToWrite(std::optional<outside::Data> v) { std::lock_guard l(lock_); dataToWrite_ = std::move(v); }
    // The value form; nothing for an operation other than 0 and 1, or a write without data.
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput> value() const {
        return HZAuthorizationPublicKeyCredentialLargeBlobAssertionInput::fromOperation(operation_, dataToWrite());
    }
    // The core's input; nothing when value() is nothing.
    std::optional<JWXPublicKeyCredentialAssertionExtensionInputs::LargeBlob> toCore() const {
        const auto v = value();
        return v ? std::optional(v->toCore()) : std::nullopt;
    }

    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject> copy() const {
        return _initWithOperation(operation_, dataToWrite());
    }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    const std::int64_t operation_;
    mutable std::mutex lock_;
    std::optional<outside::Data> dataToWrite_;
};

class HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutput";
    HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject(std::optional<outside::Data> readData, bool didWrite)
        : didWrite_(didWrite), readData_(std::move(readData)) {}
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject> _outputWithData(std::optional<outside::Data> data,
                                                                                                            bool didWrite) {
        return std::make_shared<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject>(std::move(data), didWrite);
    }
    // A read gives its data (null when none) and didWrite false; a write no data and its success.
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject> fromCore(
        const JWXPublicKeyCredentialAssertionExtensionOutputs::LargeBlob& core);

    bool didWrite() const { return didWrite_; }
    const std::optional<outside::Data>& readData() const { return readData_; }

    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobAssertionOutputObject> copy() const { return _outputWithData(readData_, didWrite_); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;

private:
    const bool didWrite_;
    const std::optional<outside::Data> readData_;
};

class HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput";
    explicit HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject(std::int64_t supportRequirement)
        : supportRequirement_(supportRequirement) {}
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject> initWithSupportRequirement(
        std::int64_t supportRequirement) {
        return std::make_shared<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject>(supportRequirement);
    }

    // From the value form: required is 0, preferred 1.
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject> fromValue(
        const HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput& value) {
        return initWithSupportRequirement(static_cast<std::int64_t>(value.supportRequirement));
    }

    std::int64_t supportRequirement() const { std::lock_guard l(lock_); return supportRequirement_; }
    void setSupportRequirement(std::int64_t v) { std::lock_guard l(lock_); supportRequirement_ = v; }
    // The value form; nothing for a requirement other than 0 and 1.
    std::optional<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInput> value() const;
    // The core's input; nothing when value() is nothing.
    std::optional<JWXPublicKeyCredentialRegistrationExtensionInputs::LargeBlob> toCore() const {
        const auto v = value();
        return v ? std::optional(v->toCore()) : std::nullopt;
    }

    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject> copy() const {
        return initWithSupportRequirement(supportRequirement());
    }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeInt64("supportRequirementKey", supportRequirement()); }

private:
    mutable std::mutex lock_;
    std::int64_t supportRequirement_;
};

class HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject final : public outside::SecureCoding {
public:
    static constexpr std::string_view kClassName = "HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutput";
    explicit HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject(bool isSupported) : isSupported_(isSupported) {}
    static std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject> _outputWithIsSupported(bool isSupported) {
        return std::make_shared<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject>(isSupported);
    }

    bool isSupported() const { return isSupported_; }

    std::shared_ptr<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationOutputObject> copy() const { return _outputWithIsSupported(isSupported_); }
    std::string_view archiveClassName() const override { return kClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override { coder.encodeBool("isSupported", isSupported_); }

private:
    const bool isSupported_;
};

static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialLargeBlobAssertionInputObject>);
static_assert(PinhallowConvertible<HZAuthorizationPublicKeyCredentialLargeBlobRegistrationInputObject>);
