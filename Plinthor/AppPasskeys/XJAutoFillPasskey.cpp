#include "Plinthor/AppPasskeys/XJAutoFillPasskey.h"

#include <mutex>

void XJAutoFillPasskey::encodeWithCoder(outside::KeyedArchiver& coder) const { coder.encodeValue("corePasskey", corePasskey_.encoded()); }

void XJAutoFillPasskey::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(kArchiveClassName), [](outside::KeyedUnarchiver& c) -> std::shared_ptr<outside::SecureCoding> {
            auto value = c.decodeValue("corePasskey");
            auto core = value ? KRTAutoFillPasskey::decode(*value) : std::nullopt;
            if (!core) {
                c.failWithError(outside::Error::withDescription("com.zantic.Plinthor.AppPasskeys", 2, "No core passkey"));
                return nullptr;
            }
            return std::make_shared<XJAutoFillPasskey>(std::move(*core));
        });
    });
}
