#include "Hosts/Browser/BrowserAnalyticsLogger.h"

#include <string>

#include "Outside/Base/Coding.h"
#include "Outside/Log/Log.h"

namespace lumora::browser {

namespace {

const outside::log::Handle& analyticsLog() {
    static const outside::log::Handle handle("com.zantic.Lumora.Browser", "Analytics");
    return handle;
}

}  // namespace

// The values are written as a private argument: events are meant to carry only numbers and
// flags, but the log is not where a caller's mistake should come out in the clear.
void BrowserAnalyticsLogger::sendEvent(std::string_view eventName, const std::function<outside::Value::Dictionary()>& makePayload) {
    auto values = outside::json::encode(outside::Value(makePayload()));
    analyticsLog().info("Usage event {}: {}", {outside::log::Pub(eventName), outside::log::Priv(values.ok() ? *values : std::string("{}"))});
}

}  // namespace lumora::browser
