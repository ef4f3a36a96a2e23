#include "Keystile/Authorization/HZAuthorizationRequest.h"

std::string HZAuthorizationCredential::description() const {
    return "<" + std::string(className()) + ">";
}

namespace {

const bool authorizationRequestRegistered = [] {
    outside::KeyedArchive::registerClass(std::string(HZAuthorizationRequest::kClassName),
                                         [](outside::KeyedUnarchiver&) -> std::shared_ptr<outside::SecureCoding> {
        return std::make_shared<HZAuthorizationRequest>(nullptr);
    });
    return true;
}();

}  // namespace
