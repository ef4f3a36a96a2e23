#include "Outside/Marrowin/SecurityUpgrades/KRTAutomaticSecurityUpgradeListenerProtocol.h"

const std::shared_ptr<const outside::ipc::Interface>& KRTAutomaticSecurityUpgradeListenerProtocol() {
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        auto p = outside::ipc::Interface::make("KRTAutomaticSecurityUpgradeListenerProtocol");
        p->addMethod(std::string(KRTAutomaticSecurityUpgradeNotifySelector), 1, true);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}
