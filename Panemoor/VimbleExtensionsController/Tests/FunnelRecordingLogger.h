// An analytics logger that keeps the values of every creation funnel it is sent. `install` puts
// one in place as the process's shared logger; `uninstall` leaves the process without one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"
#include "Panemoor/InPageScripting/AutoFill/KRTVimbleExtensionsAnalytics.h"

class FunnelRecordingLogger final : public KRTAnalyticsLogger {
public:
    explicit FunnelRecordingLogger(std::vector<outside::Value::Dictionary>& funnels) : funnels_(funnels) {}

    static void install(std::vector<outside::Value::Dictionary>& funnels) { setSharedLogger(std::make_shared<FunnelRecordingLogger>(funnels)); }
    static void uninstall() { setSharedLogger(nullptr); }

    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void sendEvent(std::string_view eventName, const std::function<outside::Value::Dictionary()>& makePayload) override {
        if (eventName == KRTVimbleExtensionsCreationFunnelEventName) funnels_.push_back(makePayload());
    }

private:
    std::vector<outside::Value::Dictionary>& funnels_;
};
