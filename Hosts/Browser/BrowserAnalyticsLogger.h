// The browser's analytics logger, installed as the process's shared logger when the browser
// starts. It keeps every usage event on this machine: each event is written to the system log
// under "com.zantic.Lumora.Browser" / "Analytics", its name in the clear and its values (as JSON) as a
// private argument, and nothing is sent over the network. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "Outside/Base/Value.h"
#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

namespace lumora::browser {

class BrowserAnalyticsLogger final : public KRTAnalyticsLogger {
public:
    // Actions on saved passwords come from the password manager app's own root model, never
    // from the browser: nothing to keep.
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    // Writes the event to the log.
    void sendEvent(std::string_view eventName, const std::function<outside::Value::Dictionary()>& makePayload) override;
};

}  // namespace lumora::browser
