#include "Plinthor/GuidedBrowsing/GuidedBrowsingProtocols.h"

#include "Outside/Marrowin/GuidedBrowsing/KRTGuidedBrowsingConstants.h"

namespace outside::plinthor {

const std::shared_ptr<const outside::ipc::Interface>& guidedBrowsingClientProtocol() {
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        auto p = outside::ipc::Interface::make(std::string(KRTGuidedBrowsingConstants::clientProtocolName));
        p->addMethod("beginSessionWithInitialConfiguration:with:", 1, true)
            .addMethod("updateConfiguration:with:", 1, true)
            .addMethod("openTabs:with:", 1, true)
            .addMethod("closeTabsWithUUIDs:with:", 1, true)
            .addMethod("focusTabWithUUID:with:", 1, true)
            .addMethod("removeTabFocusWith:", 0, true)
            .addMethod("setURL:requiringCameraAndMicrophone:forTabWithUUID:with:", 3, true)
            .addMethod("setNavigationFilter:forTabWithUUID:with:", 2, true)
            .addMethod("setTabIsClosable:forTabWithUUID:with:", 2, true)
            .addMethod("endSessionWith:", 0, true)
            .addMethod("pulse", 0, false);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}

const std::shared_ptr<const outside::ipc::Interface>& guidedBrowsingClientPushProtocol() {
    static const std::shared_ptr<const outside::ipc::Interface> protocol = [] {
        auto p = outside::ipc::Interface::make(std::string(KRTGuidedBrowsingConstants::pushProtocolName));
        p->addMethod("sessionStateDidChangeWithIsActive:", 1, false).addMethod("browserProcessIdentifierDidChange:", 1, false);
        return std::shared_ptr<const outside::ipc::Interface>(std::move(p));
    }();
    return protocol;
}

}  // namespace outside::plinthor
