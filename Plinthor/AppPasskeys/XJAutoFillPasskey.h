// A passkey a running passkey request offers to an app's or a web frame's AutoFill: a thin,
// archivable wrapper of the core library's passkey record. Immutable; readable from any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Outside/Base/KeyedArchive.h"
#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Passkeys/KRTAutoFillPasskey.h"
#include "Plinthor/AppPasskeys/XJAutoFillPasskeyIdentifier.h"

class XJAutoFillPasskey final : public outside::SecureCoding {
public:
    static constexpr std::string_view kArchiveClassName = "XJAutoFillPasskey";

    explicit XJAutoFillPasskey(KRTAutoFillPasskey corePasskey) : corePasskey_(std::move(corePasskey)) {}

    const KRTAutoFillPasskey& corePasskey() const { return corePasskey_; }
    const std::string& username() const { return corePasskey_.username; }
    const std::optional<std::string>& customTitle() const { return corePasskey_.customTitle; }
    const std::string& relyingPartyIdentifier() const { return corePasskey_.relyingPartyIdentifier; }
    std::shared_ptr<XJAutoFillPasskeyIdentifier> identifier() const { return std::make_shared<XJAutoFillPasskeyIdentifier>(corePasskey_.identifier); }
    bool shouldRequireUserVerification() const { return corePasskey_.shouldRequireUserVerification; }
    // The bytes of the credential identifier's text (the record has no separate user handle).
    outside::Data userHandle() const { return outside::Data(corePasskey_.identifier.credentialID.begin(), corePasskey_.identifier.credentialID.end()); }

    std::string_view archiveClassName() const override { return kArchiveClassName; }
    void encodeWithCoder(outside::KeyedArchiver& coder) const override;
    static void registerArchiveClass();

private:
    KRTAutoFillPasskey corePasskey_;
};
