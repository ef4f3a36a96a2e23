#include "Outside/Marrowin/Support/KRTVaultringSyncingMonitor.h"

#include "Outside/Marrowin/Support/KRTNimbraAccountFile.h"

std::shared_ptr<KRTVaultringSyncingMonitor> KRTVaultringSyncingMonitor::sharedMonitor() {
    static const auto monitor = std::make_shared<KRTVaultringSyncingMonitor>();
    return monitor;
}

bool KRTVaultringSyncingMonitor::canVaultringSyncBeEnabled() const {
    return outside::marrowin::nimbraAccountFlag("isUsingNimbra") && outside::marrowin::nimbraAccountFlag("canVaultringSyncBeEnabled");
}

bool KRTVaultringSyncingMonitor::isVaultringSyncEnabled() const {
    return outside::marrowin::nimbraAccountFlag("isUsingNimbra") && outside::marrowin::nimbraAccountFlag("isVaultringSyncEnabled");
}

int KRTVaultringSyncingMonitor::vaultringSyncSettingValue() const {
    return isVaultringSyncEnabled() ? 2 : canVaultringSyncBeEnabled() ? 1 : 0;
}
