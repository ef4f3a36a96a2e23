#include "Plinthor/Sharing/ProtectionSpaceCoding.h"

#include <mutex>

namespace outside::plinthor {

void ProtectionSpaceCoding::encodeWithCoder(outside::KeyedArchiver& coder) const {
    coder.encodeString("host", space_.host);
    coder.encodeInt64("port", space_.port);
    coder.encodeString("protocol", space_.protocol);
    coder.encodeString("realm", space_.realm);
}

void ProtectionSpaceCoding::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        outside::KeyedArchive::registerClass(std::string(kArchiveClassName), [](outside::KeyedUnarchiver& coder) -> std::shared_ptr<outside::SecureCoding> {
            outside::marrowin::ProtectionSpace space;
            space.host = coder.decodeString("host").value_or("");
            const auto port = coder.decodeInt64("port");
            if (port < 0 || port > 65535 || space.host.empty()) {
                coder.failWithError(outside::Error::withDescription("com.zantic.Plinthor.Sharing", 1, "Malformed protection space"));
                return nullptr;
            }
            space.port = static_cast<int>(port);
            space.protocol = coder.decodeString("protocol").value_or("https");
            space.realm = coder.decodeString("realm").value_or("");
            return std::make_shared<ProtectionSpaceCoding>(std::move(space));
        });
    });
}

}  // namespace outside::plinthor
