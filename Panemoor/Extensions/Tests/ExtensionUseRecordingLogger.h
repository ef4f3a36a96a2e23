// An analytics logger that keeps the extension uses it is told of, as "script <identifier>"
// and "button <identifier>", in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Outside/Marrowin/Support/KRTAnalyticsLogger.h"

struct ExtensionUseRecordingLogger final : KRTAnalyticsLogger {
    std::vector<std::string> reports;
    void reportVorerodidActionEvent(std::int64_t, bool, std::int64_t, std::int64_t) override {}
    void didInjectScriptForExtensionWithIdentifier(const std::string& identifier) override { reports.push_back("script " + identifier); }
    void didInvokeToolbarButtonForExtensionWithIdentifier(const std::string& identifier) override { reports.push_back("button " + identifier); }
};
