/*
 * Stores the identifier in an archive as one encoded value and rebuilds it through a decoder
 * registered for the class name. Writer and decoder must keep using the same key.
 */
#include "Plinthor/AppPasskeys/XJAutoFillPasskeyIdentifier.h"

#include <mutex>

void XJAutoFillPasskeyIdentifier::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeValue("coreIdentifier", coreIdentifier_.encoded());
}

void XJAutoFillPasskeyIdentifier::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(kArchiveClassName), [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            auto value = c.decodeValue("coreIdentifier");
            // A missing value and one that cannot be decoded both leave core empty and fail the
            // same way.
            auto core = value ? KRTPublicKeyCredentialIdentifier::decode(*value) : std::nullopt;
            if (!core) {
                c.failWithError(outside::Error::withDescription("com.zantic.Plinthor.AppPasskeys", 1, "No core identifier"));
                return nullptr;
            }
            return std::make_shared<XJAutoFillPasskeyIdentifier>(std::move(*core));
        });
    });
}
